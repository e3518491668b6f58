// renderBlock without a device: ticks, time and block records. The song is
// built by hand with a tick handler that records what the renderer asks of it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "output/offline.h"
#include "output/play.h"
#include "output/ring.h"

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

void loggingTick(Song* song) {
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
        ASSERT_TRUE(renderOfflineStart(&song));
    }
    void TearDown() override { playStop(&song); }
    Song song = makeSong();
};

TEST_F(RenderBlock, FirstBlockBeginsWithATickAndKeepsTheRest) {
    EXPECT_EQ(song.samplesPerTick, framesPerTickAt125Bpm);
    renderOfflineBlock();
    EXPECT_EQ(ticks.frames, (std::vector<int64_t>{0, 882}));
    EXPECT_EQ(song.tickSamplesLeft, 2 * 882 - 884);
    renderOfflineBlock();
    EXPECT_EQ(ticks.frames, (std::vector<int64_t>{0, 882, 1764}));
    EXPECT_EQ(song.renderedFrames, 2 * 884);
}

TEST_F(RenderBlock, ATempoSetOnATickSetsThatTicksLength) {
    ticks.setLengthOnCall = 1;
    ticks.length = 100;
    renderOfflineBlock();
    EXPECT_EQ(ticks.frames, (std::vector<int64_t>{0, 882}));
    EXPECT_EQ(song.tickSamplesLeft, 882 + 100 - 884);
    renderOfflineBlock();
    EXPECT_EQ(ticks.frames[2], 982);
}

// The time is the frame count in milliseconds, truncated: spans of any length
// add up exactly, where a per-span truncation would lose up to a millisecond
// per span (882-frame ticks would show 19 ms for the first block).
TEST_F(RenderBlock, TimeIsExactWhateverTheSpans) {
    for (int32_t tickFrames : {882, 884, 441, 2, 3445}) {
        SCOPED_TRACE(tickFrames);
        ASSERT_TRUE(renderOfflineStart(&song));
        ticks = TickLog{};
        ticks.setLengthOnCall = 0;
        ticks.length = tickFrames;
        std::vector<int32_t> shown;
        for (int32_t b = 0; b < 150; ++b) {
            renderOfflineBlock();
            int32_t recorded = blockInfoLoad(b % ringBlockCount()).timeMs;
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
    renderOfflineBlock();
    BlockInfo record = blockInfoLoad(0);
    EXPECT_EQ(record.order, 44);
    EXPECT_EQ(record.row, 1);
    EXPECT_EQ(record.timeMs, 20);
}

TEST_F(RenderBlock, WalksTheRingAndWrapsToItsStart) {
    EXPECT_EQ(reinterpret_cast<uintptr_t>(mixBuffer) % 16, 0u);
    const int32_t blocks = ringBlockCount();
    for (int32_t n = 0; n < 2 * blocks + 3; ++n) {
        const int16_t* pcm = renderOfflineBlock();
        ASSERT_EQ(pcm, pcmBuffer + (n % blocks) * 884 * 2) << "block " << n;
        ASSERT_EQ(fillBlock, (n + 1) % blocks);
    }
    EXPECT_EQ(shownBlock.load(), 0);  // only the render thread moves the shown block
}

}  // namespace
