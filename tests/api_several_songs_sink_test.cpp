// Two songs playing at once through the public calls on the system's device,
// a real-time null sink: the outer test runs this program again under the
// sink tool; the inner one plays both songs, follows both positions against
// the wall clock, stops one and follows the other on. Both are disabled
// among the unit tests and run by the audio-labelled test. The checks hold
// on a busy machine: each position is waited for, never sampled at a fixed
// moment, and the bounds on its lag leave seconds to spare.
#include <gtest/gtest.h>
#include <songbox/songbox.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/several_songs.h"
#include "tools/support/wav.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

constexpr const char* insideSinkVariable = "SONGBOX_INSIDE_AUDIO_SINK";
constexpr int sinkSetupFailed = 125;  // the sink tool's status when it could not set up a server
constexpr int32_t bothHeardMs = 1500;           // each song's position that both must reach
constexpr int32_t theOtherHeardOnMs = 1000;     // and the one left, after the other stopped
// Shown time is the end of the block heard: at most a block (20 ms) ahead
// of what was played, which never leads the wall clock by more than the
// device's reporting slack.
constexpr int32_t leadLimitMs = 100;
// Behind the wall clock by the device's start and the render thread's poll,
// a few hundred milliseconds at most; underruns on a starved machine add
// their silence, which the position does not count.
constexpr int32_t lagLimitMs = 3000;
constexpr auto waitLimit = 20s;  // for a position to get there: only a failing run waits that long
constexpr auto lookInterval = 10ms;
constexpr int32_t soundHeardMs = 2000;  // of the sink's recording: the one left alone played 2.5 s

// A song playing, from just before and just after its songbox_play.
struct Playing {
    songbox_song* song;
    steady_clock::time_point before;
    steady_clock::time_point after;
};

int32_t millisecondsBetween(steady_clock::time_point from, steady_clock::time_point to) {
    return static_cast<int32_t>(duration_cast<milliseconds>(to - from).count());
}

Playing play(songbox_song* song) {
    Playing playing{song, steady_clock::now(), {}};
    const int status = songbox_play(song);
    playing.after = steady_clock::now();
    if (status != SONGBOX_OK) {
        if (std::getenv(insideSinkVariable)) ADD_FAILURE() << "no device inside the sink: " << songbox_status_text(status);
        return {};
    }
    return playing;
}

// Looks at each song's position until every one shows at least its target:
// at each look the position is within the window the wall clock gives it,
// and never goes back.
void followUntil(const Playing* songs, const int32_t* targets, size_t count) {
    std::vector<int32_t> last(count, 0);
    for (const auto giveUp = steady_clock::now() + waitLimit;;) {
        bool allThere = true;
        for (size_t i = 0; i < count; ++i) {
            const auto before = steady_clock::now();
            const int32_t shown = songbox_time_ms(songs[i].song);
            const auto after = steady_clock::now();
            EXPECT_LE(shown, millisecondsBetween(songs[i].before, after) + leadLimitMs) << "song " << i << " ahead";
            EXPECT_GE(shown, millisecondsBetween(songs[i].after, before) - lagLimitMs) << "song " << i << " behind";
            EXPECT_GE(shown, last[i]) << "song " << i << " went back";
            last[i] = shown;
            allThere = allThere && shown >= targets[i];
        }
        if (allThere || testing::Test::HasFailure()) return;
        if (steady_clock::now() >= giveUp) {
            ADD_FAILURE() << "the positions did not get there: the first shows " << last[0] << " ms";
            return;
        }
        std::this_thread::sleep_for(lookInterval);
    }
}

TEST(SeveralSongsInSink, DISABLED_BothAdvanceAndOneStoppingLeavesTheOther) {
    SeveralSongsHandle first = loadSeveralSongsTune(severalSongsTunes[0]);
    SeveralSongsHandle second = loadSeveralSongsTune(severalSongsTunes[1]);
    ASSERT_TRUE(first && second);
    Playing songs[2] = {play(first.get()), play(second.get())};
    if (!songs[0].song || !songs[1].song) {
        if (!std::getenv(insideSinkVariable)) GTEST_SKIP() << "no device to play on";
        return;
    }

    const int32_t both[2] = {bothHeardMs, bothHeardMs};
    followUntil(songs, both, 2);
    ASSERT_FALSE(HasFailure());

    songbox_stop(first.get());
    EXPECT_EQ(songbox_time_ms(first.get()), 0);
    const int32_t onFrom = songbox_time_ms(second.get());
    const int32_t on[1] = {onFrom + theOtherHeardOnMs};
    followUntil(&songs[1], on, 1);
    songbox_device_info device{};
    EXPECT_EQ(songbox_device(second.get(), &device), SONGBOX_OK);
    EXPECT_EQ(device.state, SONGBOX_DEVICE_PLAYING);
    EXPECT_EQ(device.losses, 0u);
}

// The inner test passes under the sink, and the sink heard the songs: at
// least as long as the one left alone played, in sound.
TEST(SeveralSongsOnSink, DISABLED_BothPlayOnARealTimeSink) {
    const fs::path sink = fs::path(SONGBOX_SHARED_DIR) / "tools/with-audio-sink";
    if (!fs::exists(sink)) GTEST_SKIP() << "the sink tool is not there: " << sink;
    const fs::path capture =
        fs::temp_directory_path() / ("songbox-several-songs-" + std::to_string(getpid()) + ".wav");
    const std::string command = std::string(insideSinkVariable) + "=1 '" + sink.string() + "' '" + capture.string() +
                                "' -- /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests --gtest_filter=SeveralSongsInSink.*";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    if (WEXITSTATUS(status) == sinkSetupFailed) {
        fs::remove(capture);
        GTEST_SKIP() << "the sink tool could not set up a sound server";
    }
    ASSERT_EQ(WEXITSTATUS(status), 0) << command;

    WavAudio recorded{};
    ASSERT_TRUE(wavRead(capture.c_str(), &recorded));
    fs::remove(capture);
    ASSERT_EQ(recorded.channels, 2);
    int64_t soundFrames = 0;
    for (size_t i = 0; i + 1 < recorded.samples.size(); i += 2) {
        if (recorded.samples[i] != 0 || recorded.samples[i + 1] != 0) ++soundFrames;
    }
    EXPECT_GE(soundFrames, int64_t{recorded.rate} * soundHeardMs / 1000);
}

}  // namespace
