// The ALSA device on a real-time null sink. The outer test runs this program
// again under the sink tool, which records all that is played; the inner
// tests stream a known ring there, and the outer one then finds that ring in
// the recording, frame for frame, across an underrun and a pause. Both are disabled among
// the unit tests and run by the audio-labelled test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/audio_alsa.h"
#include "tools/support/wav.h"
#include "tests/support/test_engine.h"

namespace fs = std::filesystem;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

constexpr int32_t rate = 44100;
constexpr int32_t ringFrames = 22050;  // half a second: the recording holds several passes
constexpr int32_t frameBytes = 4;
constexpr auto playBeforeStall = 1200ms;
constexpr int32_t stallMs = 1600;
constexpr double deviceBufferSeconds = 1.0;  // what the device holds ahead; a stall drains it first
constexpr auto playAfterStall = 800ms;
constexpr auto pauseLength = 600ms;
constexpr auto playAfterPause = 1500ms;  // the resume waits for ALSA's buffer to fill again
constexpr auto underrunTimeout = 10s;  // for the stall's underrun to be seen, on a busy machine
constexpr const char* insideSinkVariable = "SONGBOX_INSIDE_AUDIO_SINK";

// Odd on the left, so no frame of the ring is silent, and the right the
// left's negation: a frame out of place cannot match by chance.
std::vector<int16_t> makeRing() {
    std::vector<int16_t> ring(2 * ringFrames);
    for (int32_t i = 0; i < ringFrames; ++i) {
        double phase = 2 * M_PI * 441.0 * i / rate + 0.001 * i;
        auto left = static_cast<int16_t>(static_cast<int>(std::lround(9000 * std::sin(phase))) | 1);
        ring[2 * i] = left;
        ring[2 * i + 1] = static_cast<int16_t>(-left);
    }
    return ring;
}

// The last play position seen, and when: this thread may be held up between
// any two steps, so the look is bounded by the moments just before and after.
struct PlayedWatch {
    steady_clock::time_point started;  // just before the device started
    uint64_t last = 0;
    bool wentBack = false;
    double lookStart = 0;  // seconds since started: the last look took place between the two
    double lookEnd = 0;

    void look(void* device) {
        auto before = steady_clock::now();
        uint64_t played = alsaAudioDevice.playedBytes(device);
        auto after = steady_clock::now();
        wentBack = wentBack || played < last;
        last = played;
        lookStart = duration<double>(before - started).count();
        lookEnd = duration<double>(after - started).count();
    }
};

// Samples the play position every 2 ms for the given time, and then until done().
template <typename Done>
void watchFor(void* device, PlayedWatch* watch, milliseconds span, Done done) {
    auto end = steady_clock::now() + span;
    for (auto giveUp = end + underrunTimeout; steady_clock::now() < giveUp;) {
        watch->look(device);
        if (steady_clock::now() >= end && done()) return;
        std::this_thread::sleep_for(2ms);
    }
}

void watchFor(void* device, PlayedWatch* watch, milliseconds span) {
    watchFor(device, watch, span, [] { return true; });
}

double secondsOf(uint64_t bytes) { return static_cast<double>(bytes) / (rate * frameBytes); }

TEST(AlsaDeviceInSink, DISABLED_StreamsTheRingAndRidesOutAnUnderrun) {
    void* device = alsaAudioDevice.open(rate, 2, 16);
    if (!device) {
        if (std::getenv(insideSinkVariable)) FAIL() << "no ALSA device inside the sink";
        GTEST_SKIP() << "no ALSA device to play on";
    }
    const std::vector<int16_t> ring = makeRing();
    alsaAudioDevice.prepare(device, ring.data(), static_cast<uint32_t>(ring.size() * 2));
    EXPECT_EQ(alsaAudioDevice.playedBytes(device), 0u);

    PlayedWatch watch;
    watch.started = steady_clock::now();
    alsaAudioDevice.start(device, 0);
    watchFor(device, &watch, playBeforeStall);
    // Played lags the wall clock by the ALSA buffer and the server, never leads it.
    EXPECT_LE(secondsOf(watch.last), watch.lookEnd + 0.01);
    EXPECT_GE(secondsOf(watch.last), watch.lookStart - 0.25);
    EXPECT_EQ(watch.last % frameBytes, 0u);
    EXPECT_EQ(alsaAudioDevice.underruns(device), 0u);

    alsaStallFeeder(device, stallMs);
    watchFor(device, &watch, playAfterStall, [&] { return alsaAudioDevice.underruns(device) >= 1; });
    EXPECT_GE(alsaAudioDevice.underruns(device), 1u);
    EXPECT_FALSE(watch.wentBack);
    // The stall's silence, what the buffer could not cover, is not counted as played.
    EXPECT_LE(secondsOf(watch.last), watch.lookEnd - (stallMs / 1000.0 - deviceBufferSeconds) + 0.1);
    EXPECT_GE(secondsOf(watch.last), watch.lookStart - stallMs / 1000.0 - 0.35);

    // A pause holds the position; the resume goes on from the first frame
    // not heard, which the outer test checks in the recording. Held frames
    // are no dropout, however long the pause.
    const uint64_t underrunsBeforePause = alsaAudioDevice.underruns(device);
    alsaAudioDevice.pause(device, true);
    uint64_t held = alsaAudioDevice.playedBytes(device);
    std::this_thread::sleep_for(pauseLength);
    EXPECT_EQ(alsaAudioDevice.playedBytes(device), held);
    alsaAudioDevice.pause(device, false);
    watchFor(device, &watch, playAfterPause, [&] { return watch.last > held + rate * frameBytes / 2; });
    EXPECT_GT(watch.last, held + rate * frameBytes / 2) << "half a second played after the resume";
    EXPECT_FALSE(watch.wentBack);
    EXPECT_EQ(alsaAudioDevice.underruns(device), underrunsBeforePause);

    alsaAudioDevice.reset(device);
    alsaAudioDevice.close(device);
}

// The recording, without its silences, is the ring played over and over from
// its first frame: nothing lost, nothing repeated, also across the underrun
// and the pause.
TEST(AlsaDeviceOnSink, DISABLED_PlaysTheRingThroughARealTimeSink) {
    const fs::path sink = fs::path(SONGBOX_SHARED_DIR) / "tools/with-audio-sink";
    if (!fs::exists(sink)) GTEST_SKIP() << "the sink tool is not there: " << sink;
    const fs::path capture = fs::temp_directory_path() / ("songbox-alsa-" + std::to_string(getpid()) + ".wav");
    const std::string command = std::string(insideSinkVariable) + "=1 '" + sink.string() + "' '" + capture.string() +
                                "' -- /proc/" + std::to_string(getpid()) +
                                "/exe --gtest_also_run_disabled_tests --gtest_filter=AlsaDeviceInSink.*";
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;

    WavAudio recorded{};
    ASSERT_TRUE(wavRead(capture.c_str(), &recorded));
    fs::remove(capture);
    ASSERT_EQ(recorded.channels, 2);
    std::vector<int16_t> heard;
    for (size_t i = 0; i + 1 < recorded.samples.size(); i += 2) {
        if (recorded.samples[i] == 0 && recorded.samples[i + 1] == 0) continue;
        heard.push_back(recorded.samples[i]);
        heard.push_back(recorded.samples[i + 1]);
    }
    const std::vector<int16_t> ring = makeRing();
    const size_t heardFrames = heard.size() / 2;
    EXPECT_GT(heardFrames, static_cast<size_t>(rate));  // well over a second of it
    for (size_t f = 0; f < heardFrames; ++f) {
        size_t r = f % ringFrames;
        ASSERT_TRUE(heard[2 * f] == ring[2 * r] && heard[2 * f + 1] == ring[2 * r + 1])
            << "heard frame " << f << " is not ring frame " << r;
    }
}

}  // namespace
