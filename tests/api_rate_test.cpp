// Rendering at another rate than 44100 through the public calls: the pitch
// and the tick lengths follow the rate, 44100 chosen by rate is the default's
// samples, and rates outside the range are refused.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "tests/support/songbox_handle.h"
#include "tests/support/xm_writer.h"

namespace {

constexpr int32_t sineCycleFrames = 64;     // one cycle of the looped sample
constexpr double sineAmplitude = 20000;     // of the 16-bit sample, below full scale
constexpr double c4SampleRate = 8363;       // Hz: C-4 with relative note and finetune 0, linear table
constexpr double attackSeconds = 0.25;      // skipped: the note's fade-in ramp
constexpr double measuredSeconds = 1.5;     // the stretch the frequency is measured over
// Crossings found to a fraction of a frame over 1.5 s: far tighter than a
// rate mistake (44100 against 48000 is 8.8 %) or a one-cent error (0.06 %).
constexpr double pitchTolerance = 2e-5;     // relative

// One channel holding C-4 of a looped single-cycle 16-bit sine for the whole pattern.
std::vector<uint8_t> sineModule() {
    XmModule module;
    module.channels = 1;
    module.patterns = {pattern({row({"C-4 01 .. ..."})})};
    std::vector<int32_t> sine;
    for (int32_t i = 0; i < sineCycleFrames; ++i)
        sine.push_back(static_cast<int32_t>(
            std::lround(sineAmplitude * std::sin(2 * std::numbers::pi * i / sineCycleFrames))));
    XmInstrument instrument;
    instrument.samples.push_back(XmSample{.frames = sine, .sixteenBit = true, .loop = xmLoopForward,
                                          .loopStart = 0, .loopLength = sineCycleFrames});
    module.instruments.push_back(instrument);
    return writeXm(module);
}

// The frequency of the left channel, in cycles per frame, from its rising zero
// crossings (each placed between its two frames by linear interpolation) over
// the frames from first to first + count.
double cyclesPerFrame(const std::vector<int16_t>& pcm, size_t first, size_t count) {
    double firstCrossing = -1;
    double lastCrossing = -1;
    int64_t cycles = -1;
    for (size_t frame = first + 1; frame < first + count; ++frame) {
        const double before = pcm[2 * (frame - 1)];
        const double now = pcm[2 * frame];
        if (!(before < 0 && now >= 0)) continue;
        const double crossing = static_cast<double>(frame - 1) + before / (before - now);
        if (firstCrossing < 0) firstCrossing = crossing;
        lastCrossing = crossing;
        ++cycles;
    }
    return cycles > 0 ? static_cast<double>(cycles) / (lastCrossing - firstCrossing) : 0;
}

TEST(SongboxRate, PitchFollowsTheRate) {
    SongHandle song = loadSongHandle(sineModule());
    const double expectedHz = c4SampleRate / sineCycleFrames;
    for (int32_t rate : {8000, 22050, 44100, 48000, 96000, 192000}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(songbox_render_start_rate(song.get(), rate), SONGBOX_OK);
        const auto attack = static_cast<size_t>(attackSeconds * rate);
        const auto measured = static_cast<size_t>(measuredSeconds * rate);
        const std::vector<int16_t> pcm = renderFrames(song.get(), static_cast<int64_t>(attack + measured));
        ASSERT_EQ(pcm.size(), 2 * (attack + measured));
        const double hz = cyclesPerFrame(pcm, attack, measured) * rate;
        EXPECT_NEAR(hz, expectedHz, expectedHz * pitchTolerance);
    }
}

// Rows of a known length at each rate: a pass of 8 rows at speed 2 and 125
// bpm, its end given by a repeat count of 0.
TEST(SongboxRate, TickLengthsFollowTheRate) {
    XmModule module;
    module.channels = 1;
    module.speed = 2;
    module.orders = {0, 1};
    module.patterns = {pattern({}, 4), pattern({}, 4)};
    SongHandle song = loadSongHandle(writeXm(module));
    ASSERT_EQ(songbox_set_repeat_count(song.get(), 0), SONGBOX_OK);
    struct Case {
        int32_t rate;
        int64_t framesPerTick;  // 2.5 / 125 s, truncated
    } cases[] = {{8000, 160}, {22050, 441}, {44100, 882}, {48000, 960}, {96000, 1920}, {192000, 3840}};
    for (const Case& c : cases) {
        ASSERT_EQ(songbox_render_start_rate(song.get(), c.rate), SONGBOX_OK);
        EXPECT_EQ(renderFrames(song.get(), c.rate).size(), static_cast<size_t>(8 * 2 * c.framesPerTick * 2)) << c.rate;
    }
}

TEST(SongboxRate, ChoosingTheDefaultRateGivesTheDefaultsSamples) {
    SongHandle song = loadSongHandle(sineModule());
    constexpr int64_t frames = 3 * 44100 / 2;
    ASSERT_EQ(songbox_render_start_rate(song.get(), 48000), SONGBOX_OK);  // another rate before
    renderFrames(song.get(), 1000);
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    const std::vector<int16_t> byDefault = renderFrames(song.get(), frames);
    ASSERT_EQ(songbox_render_start_rate(song.get(), SONGBOX_SAMPLE_RATE), SONGBOX_OK);
    EXPECT_EQ(renderFrames(song.get(), frames), byDefault);
}

TEST(SongboxRate, RatesOutsideTheRangeAreRefused) {
    SongHandle song = loadSongHandle(sineModule());
    for (int32_t rate : {SONGBOX_RATE_MIN - 1, SONGBOX_RATE_MAX + 1, 0, -1, INT32_MIN}) {
        EXPECT_EQ(songbox_render_start_rate(song.get(), rate), SONGBOX_ERROR_ARGUMENT) << rate;
        EXPECT_EQ(songbox_play_rate(song.get(), rate), SONGBOX_ERROR_ARGUMENT) << rate;
        int16_t frame[2];
        EXPECT_EQ(songbox_render(song.get(), frame, 1), SONGBOX_ERROR_NOT_RENDERING) << rate;
    }
    EXPECT_EQ(songbox_render_start_rate(nullptr, 48000), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_render_start_rate(song.get(), SONGBOX_RATE_MIN), SONGBOX_OK);
    EXPECT_EQ(songbox_render_start_rate(song.get(), SONGBOX_RATE_MAX), SONGBOX_OK);
}

}  // namespace
