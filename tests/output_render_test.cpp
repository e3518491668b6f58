// renderBlock without a device: ticks, time and block records. The song is
// built by hand with a tick handler that records what the renderer asks of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "output/offline.h"
#include "output/play.h"
#include "output/render.h"
#include "output/ring.h"
#include "tests/support/test_engine.h"

namespace {

constexpr int32_t framesPerTickAt125Bpm = 882;

struct TickLog {
    std::vector<int64_t> frames;  // renderedFrames at each call: the tick's first frame
    int32_t setLengthOnCall = -1; // the call on which the handler sets samplesPerTick
    int32_t length = 0;
    int32_t order = 0;
    int32_t row = 0;
};

TickLog ticks;

void loggingTick(Sequencer* sequencer) {
    Song* song = sequencer->song;
    if (static_cast<int32_t>(ticks.frames.size()) == ticks.setLengthOnCall) song->samplesPerTick = ticks.length;
    ticks.frames.push_back(song->renderedFrames);
    song->order = ticks.order;
    song->row = ticks.row;
}

Song makeSong() {
    Song song{};
    song.channelCount = 1;
    song.defaultSpeed = 6;
    song.defaultBpm = 125;
    song.defaultGlobalVolume = 64;
    song.tickHandler = loggingTick;
    return song;
}

int32_t exactMs(int64_t frames) { return static_cast<int32_t>(frames * 1000 / 44100); }

class RenderBlock : public ::testing::Test {
protected:
    void SetUp() override {
        ticks = TickLog{};
        ASSERT_TRUE(renderOfflineStart(testEngine(), &song));
    }
    void TearDown() override { playStop(testEngine()); }
    Song song = makeSong();
};

TEST_F(RenderBlock, FirstBlockBeginsWithATickAndKeepsTheRest) {
    EXPECT_EQ(song.samplesPerTick, framesPerTickAt125Bpm);
    renderOfflineBlock(testEngine());
    EXPECT_EQ(ticks.frames, (std::vector<int64_t>{0, 882}));
    EXPECT_EQ(song.tickSamplesLeft, 2 * 882 - 884);
    renderOfflineBlock(testEngine());
    EXPECT_EQ(ticks.frames, (std::vector<int64_t>{0, 882, 1764}));
    EXPECT_EQ(song.renderedFrames, 2 * 884);
}

TEST_F(RenderBlock, ATempoSetOnATickSetsThatTicksLength) {
    ticks.setLengthOnCall = 1;
    ticks.length = 100;
    renderOfflineBlock(testEngine());
    EXPECT_EQ(ticks.frames, (std::vector<int64_t>{0, 882}));
    EXPECT_EQ(song.tickSamplesLeft, 882 + 100 - 884);
    renderOfflineBlock(testEngine());
    EXPECT_EQ(ticks.frames[2], 982);
}

// The time is the frame count in milliseconds, truncated: spans of any length
// add up exactly, where a per-span truncation would lose up to a millisecond
// per span (882-frame ticks would show 19 ms for the first block).
TEST_F(RenderBlock, TimeIsExactWhateverTheSpans) {
    for (int32_t tickFrames : {882, 884, 441, 2, 3445}) {
        SCOPED_TRACE(tickFrames);
        ASSERT_TRUE(renderOfflineStart(testEngine(), &song));
        ticks = TickLog{};
        ticks.setLengthOnCall = 0;
        ticks.length = tickFrames;
        std::vector<int32_t> shown;
        for (int32_t b = 0; b < 150; ++b) {
            renderOfflineBlock(testEngine());
            int32_t recorded = blockInfoLoad(&testEngine()->ring, b % ringBlockCount(&testEngine()->ring)).timeMs;
            ASSERT_EQ(recorded, exactMs((b + 1) * 884LL)) << "block " << b;
            ASSERT_EQ(song.timeMs, recorded);
            if (b < 4) shown.push_back(recorded);
        }
        EXPECT_EQ(shown, (std::vector<int32_t>{20, 40, 60, 80}));
    }
    // 23 blocks are 461.04 ms: the fractions add up to a millisecond.
    EXPECT_EQ(exactMs(23 * 884), 461);
}

TEST_F(RenderBlock, RecordsHoldThePositionAfterTheBlockCutToEightBits) {
    ticks.order = 300;
    ticks.row = 257;
    renderOfflineBlock(testEngine());
    BlockInfo record = blockInfoLoad(&testEngine()->ring, 0);
    EXPECT_EQ(record.order, 44);
    EXPECT_EQ(record.row, 1);
    EXPECT_EQ(record.timeMs, 20);
}

TEST_F(RenderBlock, WalksTheRingAndWrapsToItsStart) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(testEngine()->ring.mixBuffer) % 16, 0u);
    const int32_t blocks = ringBlockCount(&testEngine()->ring);
    for (int32_t n = 0; n < 2 * blocks + 3; ++n) {
        const int16_t* pcm = renderOfflineBlock(testEngine());
        ASSERT_EQ(pcm, testEngine()->ring.pcmBuffer + (n % blocks) * 884 * 2) << "block " << n;
        ASSERT_EQ(testEngine()->ring.fillBlock, (n + 1) % blocks);
    }
    EXPECT_EQ(testEngine()->ring.shownBlock.load(), 0);  // only the render thread moves the shown block
}

TEST_F(RenderBlock, BlockFramesAreKnownBeforeTheStart) {
    playStop(testEngine());
    EXPECT_EQ(renderOfflineBlockFrames(testEngine()), 884);
    ASSERT_TRUE(renderOfflineStart(testEngine(), &song));
    EXPECT_EQ(renderOfflineBlockFrames(testEngine()), testEngine()->ring.blockFrames);
}

// What the renderer did over some blocks: the tick log and the song's counts.
struct Performance {
    std::vector<int64_t> tickFrames;
    int64_t renderedFrames;
    int32_t timeMs;
    int32_t tickSamplesLeft;
    int32_t order;
    int32_t row;
};

Performance performanceOf(const Song& song) {
    return {ticks.frames, song.renderedFrames, song.timeMs, song.tickSamplesLeft, song.order, song.row};
}

void expectSamePerformance(const Performance& got, const Performance& want) {
    EXPECT_EQ(got.tickFrames, want.tickFrames);
    EXPECT_EQ(got.renderedFrames, want.renderedFrames);
    EXPECT_EQ(got.timeMs, want.timeMs);
    EXPECT_EQ(got.tickSamplesLeft, want.tickSamplesLeft);
    EXPECT_EQ(got.order, want.order);
    EXPECT_EQ(got.row, want.row);
}

// The sequencer alone runs the renderer's ticks at the renderer's frames and
// counts the same time, in steps of any length, and needs no buffers.
TEST_F(RenderBlock, SequencingAloneRunsTheRenderersTicks) {
    struct Case {
        int32_t step;            // frames per sequenceOfflineFrames call
        int32_t setLengthOnCall; // -1: the tempo stays
        int32_t length;
    };
    const Case cases[] = {
        {884, -1, 0}, {1, -1, 0}, {100, -1, 0}, {5000, -1, 0},
        {884, 3, 100}, {1, 0, 2}, {883, 1, 3445}, {7, 2, 882},
    };
    constexpr int32_t blocks = 30;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "step " << c.step << ", length " << c.length);
        ASSERT_TRUE(renderOfflineStart(testEngine(), &song));
        ticks = TickLog{};
        ticks.setLengthOnCall = c.setLengthOnCall;
        ticks.length = c.length;
        ticks.order = 3;
        ticks.row = 17;
        for (int32_t b = 0; b < blocks; ++b) renderOfflineBlock(testEngine());
        const Performance rendered = performanceOf(song);

        sequenceOfflineStart(testEngine(), &song);
        EXPECT_EQ(testEngine()->ring.blockInfo, nullptr);
        EXPECT_EQ(testEngine()->ring.mixBuffer, nullptr);
        EXPECT_EQ(song.renderedFrames, 0);
        ticks.frames.clear();
        for (int64_t done = 0; done < blocks * 884LL; done += c.step)
            sequenceOfflineFrames(&testEngine()->sequencer,
                                  static_cast<int32_t>(std::min<int64_t>(c.step, blocks * 884LL - done)));
        expectSamePerformance(performanceOf(song), rendered);
    }
}

}  // namespace
