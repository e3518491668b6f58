// songbox_pause on the scripted device: while paused nothing is rendered and
// the position stands still, and the resumed song continues the exact
// stream of a render from the start; the statuses of a song that is not
// playing, and a pause kept across a seek and ended by a stop or a play.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <vector>

#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_device_test.h"
#include "tests/support/scripted_ring.h"
#include "tests/support/several_songs.h"

namespace {

constexpr int32_t framesPerBlock = 884;  // the renderer's block at 44100 Hz
constexpr int32_t ringBlocks = 100;      // two seconds of blocks
constexpr uint64_t frameBytes = 4;       // 16-bit stereo
constexpr int64_t furthestBlocks = 260;  // the most blocks the test hears
constexpr int32_t stream = 0;            // one song plays at a time

const SeveralSongsTune& tune = severalSongsTunes[0];

int64_t framesOf(int64_t blocks) { return blocks * framesPerBlock; }
// What the song shows with the device in that block: the end of the block.
int32_t shownMsAt(int64_t blocks) { return static_cast<int32_t>(framesOf(blocks + 1) * 1000 / SONGBOX_SAMPLE_RATE); }

void setHeard(int64_t blocks) { scriptedDeviceSetPlayedBytes(static_cast<uint64_t>(framesOf(blocks)) * frameBytes); }

// Waits until the render thread has read the device's position again, and
// then once more: the refill after the first read is over.
void waitForTwoPolls() {
    for (int poll = 0; poll < 2; ++poll) {
        const uint64_t reads = scriptedDevicePositionReadsOf(stream);
        ASSERT_TRUE(eventually([&] { return scriptedDevicePositionReadsOf(stream) > reads; }));
    }
}

void expectHeardAt(songbox_song* song, const std::vector<int16_t>& rendered, int64_t blocks) {
    SCOPED_TRACE(testing::Message() << "heard at block " << blocks);
    ASSERT_TRUE(eventually([&] { return songbox_time_ms(song) == shownMsAt(blocks); })) << songbox_time_ms(song);
    ASSERT_NO_FATAL_FAILURE(waitForTwoPolls());
    expectScriptedRingHolds(stream, rendered, framesOf(blocks));
}

class SongboxPause : public ScriptedDeviceTest {};

// The device's clock moves on while the song is paused: the paused device
// reports where it stopped, nothing is rendered, and the song shows what
// was heard last. Resumed, the device is where the clock has got to and
// the ring holds the song's frames from there, as a render gives them.
TEST_F(SongboxPause, ResumingContinuesTheExactStream) {
    const std::vector<int16_t> rendered =
        renderSeveralSongsTune(tune, static_cast<int32_t>(framesOf(furthestBlocks + ringBlocks)));
    SeveralSongsHandle song = loadSeveralSongsTune(tune);
    ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
    setHeard(30);
    expectHeardAt(song.get(), rendered, 30);

    ASSERT_EQ(songbox_pause(song.get(), 1), SONGBOX_OK);
    EXPECT_TRUE(scriptedDeviceIsPaused());
    setHeard(90);
    ASSERT_NO_FATAL_FAILURE(waitForTwoPolls());
    EXPECT_EQ(songbox_time_ms(song.get()), shownMsAt(30));
    expectScriptedRingHolds(stream, rendered, framesOf(30));

    ASSERT_EQ(songbox_pause(song.get(), 0), SONGBOX_OK);
    EXPECT_FALSE(scriptedDeviceIsPaused());
    expectHeardAt(song.get(), rendered, 90);
    for (int64_t blocks : {170, static_cast<int>(furthestBlocks)}) {
        setHeard(blocks);
        expectHeardAt(song.get(), rendered, blocks);
    }
    const ScriptedDeviceLog log = scriptedDeviceLog();
    EXPECT_EQ(log.pauses, 1);
    EXPECT_EQ(log.resumes, 1);
    EXPECT_EQ(log.opens, 1);
}

// Pausing twice, or resuming a song that plays, changes nothing.
TEST_F(SongboxPause, ARepeatedRequestIsKept) {
    SeveralSongsHandle song = loadSeveralSongsTune(tune);
    ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
    const struct {
        int paused;
        bool devicePaused;
    } steps[] = {{0, false}, {1, true}, {1, true}, {7, true}, {0, false}, {0, false}};
    for (const auto& step : steps) {
        EXPECT_EQ(songbox_pause(song.get(), step.paused), SONGBOX_OK);
        EXPECT_EQ(scriptedDeviceIsPaused(), step.devicePaused) << "after " << step.paused;
    }
}

TEST_F(SongboxPause, OnlyASongPlayingOnTheDevicePauses) {
    SeveralSongsHandle song = loadSeveralSongsTune(tune);
    EXPECT_EQ(songbox_pause(nullptr, 1), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_pause(song.get(), 1), SONGBOX_ERROR_NOT_PLAYING) << "loaded";
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    EXPECT_EQ(songbox_pause(song.get(), 1), SONGBOX_ERROR_NOT_PLAYING) << "rendering";
    ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
    ASSERT_EQ(songbox_pause(song.get(), 1), SONGBOX_OK);
    songbox_stop(song.get());
    EXPECT_EQ(songbox_pause(song.get(), 0), SONGBOX_ERROR_NOT_PLAYING) << "stopped";
}

// A seek starts the device again: a paused song stays paused there, at the
// target; a new play plays.
TEST_F(SongboxPause, ASeekKeepsThePauseAndAPlayEndsIt) {
    SeveralSongsHandle song = loadSeveralSongsTune(tune);
    ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
    ASSERT_EQ(songbox_pause(song.get(), 1), SONGBOX_OK);
    ASSERT_EQ(songbox_seek(song.get(), 1, 0), SONGBOX_OK);
    EXPECT_TRUE(scriptedDeviceIsPaused());
    EXPECT_TRUE(eventually([&] { return songbox_order(song.get()) == 1 && songbox_row(song.get()) == 0; }));
    ASSERT_EQ(songbox_seek_ms(song.get(), 1000), SONGBOX_OK);
    EXPECT_TRUE(scriptedDeviceIsPaused());
    ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
    EXPECT_FALSE(scriptedDeviceIsPaused());
    ASSERT_EQ(songbox_pause(song.get(), 1), SONGBOX_OK);
    songbox_stop(song.get());
    ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
    EXPECT_FALSE(scriptedDeviceIsPaused());
}

}  // namespace
