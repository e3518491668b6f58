// Several songs playing at once, each on a stream of its own of the scripted
// device: each stream's ring holds what songbox_render gives for its song,
// each song's position follows its own stream alone, and a song that stops
// or is freed leaves the other playing. The same two songs on a real-time
// sink are in api_several_songs_sink_test.cpp.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <iterator>
#include <vector>

#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_device_test.h"
#include "tests/support/scripted_ring.h"
#include "tests/support/several_songs.h"

namespace {

constexpr int32_t framesPerBlock = 884;  // the renderer's block at 44100 Hz
constexpr int32_t ringBlocks = 100;      // two seconds of blocks
constexpr int32_t ringFrames = ringBlocks * framesPerBlock;
constexpr int32_t frameBytes = 4;        // 16-bit stereo
constexpr int32_t rate = SONGBOX_SAMPLE_RATE;
constexpr int64_t furthestBlocks = 260;  // the most blocks a test plays
constexpr int32_t notPlaying = -1;       // in place of the blocks heard

// The frames a song has played when its stream has played blocks whole
// blocks, and what the song shows then: the end of the block being heard.
int64_t framesOf(int64_t blocks) { return blocks * framesPerBlock; }
int32_t shownMsAt(int64_t blocks) { return static_cast<int32_t>(framesOf(blocks + 1) * 1000 / rate); }
int64_t shownRowsAt(const SeveralSongsTune& tune, int64_t blocks) {
    return (framesOf(blocks + 1) - 1) / tune.framesPerRow;  // rows begun, no pattern repeated yet
}

// Moves a stream to blocks played, and waits until the song shows the block
// then heard and its owner has refilled what the stream left: the refill
// ends before the owner reads the stream's position again.
void hearUpTo(songbox_song* song, int32_t stream, int64_t blocks) {
    scriptedDeviceSetPlayedBytesOf(stream, static_cast<uint64_t>(framesOf(blocks)) * frameBytes);
    ASSERT_TRUE(eventually([&] { return songbox_time_ms(song) == shownMsAt(blocks); }))
        << "stream " << stream << " at block " << blocks << " shows " << songbox_time_ms(song) << " ms";
    const uint64_t reads = scriptedDevicePositionReadsOf(stream);
    ASSERT_TRUE(eventually([&] { return scriptedDevicePositionReadsOf(stream) > reads; }));
}

// After blocks played, the ring holds the song's next ringFrames frames from
// the block being heard.
void expectRingHolds(int32_t stream, const std::vector<int16_t>& rendered, int64_t blocks) {
    ASSERT_EQ(scriptedDeviceRingBytesOf(stream), static_cast<uint32_t>(ringFrames * frameBytes));
    expectScriptedRingHolds(stream, rendered, framesOf(blocks));
}

class SeveralSongsPlay : public ScriptedDeviceTest {
protected:
    void SetUp() override {
        ScriptedDeviceTest::SetUp();
        for (size_t i = 0; i < std::size(severalSongsTunes); ++i) {
            rendered[i] = renderSeveralSongsTune(severalSongsTunes[i], static_cast<int32_t>(framesOf(renderedBlocks)));
        }
    }
    // Loads the songs and plays them in turn: song i on stream i.
    void playBoth() {
        for (size_t i = 0; i < std::size(songs); ++i) {
            songs[i] = loadSeveralSongsTune(severalSongsTunes[i]);
            ASSERT_EQ(songbox_play(songs[i].get()), SONGBOX_OK);
        }
        ASSERT_EQ(scriptedDeviceOpenStreams(), 2);
    }
    // Each song playing at its blocks heard shows its own position, and its
    // stream's ring holds what comes next.
    void expectHeard(const int64_t (&blocks)[2]) {
        for (int32_t i = 0; i < 2; ++i) {
            if (blocks[i] == notPlaying) continue;
            SCOPED_TRACE(testing::Message() << "song " << i << " at block " << blocks[i]);
            const int64_t rows = shownRowsAt(severalSongsTunes[i], blocks[i]);
            EXPECT_EQ(songbox_time_ms(songs[i].get()), shownMsAt(blocks[i]));
            EXPECT_EQ(songbox_order(songs[i].get()), rows / severalSongsRowsPerPattern);
            EXPECT_EQ(songbox_row(songs[i].get()), rows % severalSongsRowsPerPattern);
            expectRingHolds(i, rendered[i], blocks[i]);
        }
    }

    static constexpr int64_t renderedBlocks = furthestBlocks + ringBlocks;
    SeveralSongsHandle songs[2];
    std::vector<int16_t> rendered[2];
};

// Each stream is moved on its own, in steps of less than a ring as a device
// plays: only its song's position moves, and only its ring is refilled.
TEST_F(SeveralSongsPlay, EachIsHeardAsRenderedAndFollowsItsOwnStream) {
    ASSERT_NO_FATAL_FAILURE(playBoth());
    EXPECT_EQ(scriptedDeviceLogOf(0).starts, 1);
    EXPECT_EQ(scriptedDeviceLogOf(1).starts, 1);
    int64_t heard[2] = {0, 0};
    expectHeard(heard);

    const int64_t steps[][2] = {{40, 0}, {40, 70}, {95, 150}, {170, 150}, {170, 240}, {furthestBlocks, 240}};
    for (const auto& step : steps) {
        for (int32_t i = 0; i < 2; ++i) {
            if (step[i] == heard[i]) continue;
            ASSERT_NO_FATAL_FAILURE(hearUpTo(songs[i].get(), i, step[i]));
            heard[i] = step[i];
        }
        expectHeard(heard);
    }
}

// The song leaving stream 0 or 1, stopped or freed while it plays.
struct Leaving {
    int32_t song;
    bool freed;
};

const Leaving leavings[] = {{0, false}, {0, true}, {1, false}, {1, true}};

// The other plays on, on its stream, refilled and followed as before; the
// one that left plays again on the stream it left.
TEST_F(SeveralSongsPlay, OneLeavingLeavesTheOtherPlaying) {
    for (const Leaving& leaving : leavings) {
        SCOPED_TRACE(testing::Message() << "song " << leaving.song << (leaving.freed ? " freed" : " stopped"));
        for (SeveralSongsHandle& song : songs) song.reset();
        scriptedDeviceClear();
        ASSERT_NO_FATAL_FAILURE(playBoth());
        const int32_t left = leaving.song;
        const int32_t stays = 1 - left;
        int64_t heard[2] = {30, 45};
        for (int32_t i = 0; i < 2; ++i) ASSERT_NO_FATAL_FAILURE(hearUpTo(songs[i].get(), i, heard[i]));

        if (leaving.freed) {
            songs[left].reset();
        } else {
            songbox_stop(songs[left].get());
            EXPECT_EQ(songbox_time_ms(songs[left].get()), 0);
        }
        heard[left] = notPlaying;
        EXPECT_FALSE(scriptedDeviceIsOpenOf(left));
        EXPECT_TRUE(scriptedDeviceIsOpenOf(stays));
        EXPECT_EQ(scriptedDeviceOpenStreams(), 1);
        EXPECT_EQ(scriptedDeviceLogOf(stays).closes, 0);
        expectHeard(heard);

        for (int64_t blocks : {110, 190, static_cast<int>(furthestBlocks)}) {
            ASSERT_NO_FATAL_FAILURE(hearUpTo(songs[stays].get(), stays, blocks));
            heard[stays] = blocks;
            expectHeard(heard);
        }

        if (leaving.freed) songs[left] = loadSeveralSongsTune(severalSongsTunes[left]);
        ASSERT_EQ(songbox_play(songs[left].get()), SONGBOX_OK);
        EXPECT_TRUE(scriptedDeviceIsOpenOf(left)) << "the lowest free stream is the one it left";
        EXPECT_EQ(scriptedDeviceLogOf(left).opens, 2);
        heard[left] = 0;
        expectHeard(heard);
    }
}

}  // namespace
