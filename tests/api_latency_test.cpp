// What a play's latency means, on the scripted device: its ring is no longer
// than the latency, and a change made while the song plays (its volume, a
// seek) is in every frame of the ring that the device has not yet read, so
// it is heard within the latency; a seek keeps the device open and the ring
// it plays. The volume on the render calls is heard from the frame it is set
// at, sliding there, and at 1 changes nothing.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_device_test.h"
#include "tests/support/several_songs.h"
#include "tests/support/songbox_handle.h"

namespace {

constexpr int32_t rate = SONGBOX_SAMPLE_RATE;
constexpr int32_t frameBytes = 4;  // 16-bit stereo
constexpr int32_t slideFrames = rate * 5 / 1000;  // a volume change's slide, 5 ms

SongHandle tune() { return loadSongHandle(severalSongsTuneBytes(severalSongsTunes[0])); }

std::vector<int16_t> renderFromStart(int64_t frames) {
    SongHandle song = tune();
    EXPECT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    return renderFrames(song.get(), frames);
}

// The stream's ring as the device holds it now.
const int16_t* ring() { return static_cast<const int16_t*>(scriptedDeviceRing()); }
int64_t ringFrames() { return scriptedDeviceRingBytes() / frameBytes; }

// Moves the device on to frame played and waits until the render thread has
// looked at it, and refilled what the device left, since.
void playTo(int64_t played) {
    const uint64_t reads = scriptedDevicePositionReadsOf(0);
    scriptedDeviceSetPlayedBytes(static_cast<uint64_t>(played) * frameBytes);
    ASSERT_TRUE(eventually([&] { return scriptedDevicePositionReadsOf(0) > reads + 1; }));
}

// Moves the device on by a whole ring, a quarter at a time, so that the
// render thread refills every block once.
int64_t playOneRingOn(int64_t played) {
    const int64_t quarter = ringFrames() / 4;
    for (int k = 1; k <= 4; ++k) playTo(played + k * quarter);
    return played + 4 * quarter;
}

// The ring's frames that the device plays from frame played on, one ring of them.
std::vector<int16_t> ringAhead(int64_t played) {
    const int64_t frames = ringFrames();
    std::vector<int16_t> ahead(static_cast<size_t>(frames) * 2);
    for (int64_t k = 0; k < frames; ++k) {
        const int64_t place = (played + k) % frames;
        ahead[2 * k] = ring()[2 * place];
        ahead[2 * k + 1] = ring()[2 * place + 1];
    }
    return ahead;
}

class Latency : public ScriptedDeviceTest {};

struct LatencyCase {
    int32_t latencyMs;
    bool sameAsRendered;   // the blocks of every render: the samples are the render's
};
constexpr LatencyCase latencyCases[] = {
    {20, false},   // four blocks of 220 frames
    {50, false},   // four of 548
    {80, true},    // four blocks of 884, as every render has
    {2000, true},  // the default: a hundred
};

TEST_F(Latency, TheRingIsNoLongerThanTheLatencyAndHoldsTheSong) {
    const std::vector<int16_t> rendered = renderFromStart(3 * rate);
    for (const LatencyCase& c : latencyCases) {
        SCOPED_TRACE(c.latencyMs);
        scriptedDeviceClear();
        SongHandle song = tune();
        ASSERT_EQ(songbox_play_latency(song.get(), rate, c.latencyMs), SONGBOX_OK);
        // Whole blocks of 884 frames make the default's 2 s a little longer: 2004.5 ms.
        EXPECT_LE(ringFrames() * 1000, int64_t{c.latencyMs} * rate * 1003 / 1000);
        EXPECT_GE(ringFrames() * 1000, int64_t{c.latencyMs} * rate * 9 / 10);
        if (c.sameAsRendered) {
            const std::vector<int16_t> ahead = ringAhead(0);
            EXPECT_TRUE(std::equal(ahead.begin(), ahead.end(), rendered.begin()));
        }
    }
}

TEST_F(Latency, OutsideItsRangeIsRefused) {
    SongHandle song = tune();
    for (int32_t latency : {0, SONGBOX_LATENCY_MIN - 1, SONGBOX_LATENCY_MAX + 1, -20})
        EXPECT_EQ(songbox_play_latency(song.get(), rate, latency), SONGBOX_ERROR_ARGUMENT) << latency;
    EXPECT_EQ(songbox_play_latency(nullptr, rate, 100), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_play_latency(song.get(), 7999, 100), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(scriptedDeviceLog().opens, 0);
}

// A volume change and a seek, made while the device plays, are in all of the
// ring ahead of the device once it has played one ring on: heard within the latency.
TEST_F(Latency, AVolumeChangeAndASeekAreHeardWithinIt) {
    for (int32_t latencyMs : {20, 2000}) {
        SCOPED_TRACE(latencyMs);
        scriptedDeviceClear();
        SongHandle song = tune();
        ASSERT_EQ(songbox_play_latency(song.get(), rate, latencyMs), SONGBOX_OK);
        int64_t played = playOneRingOn(0);

        // The first block rendered after the change slides down; it is the
        // one that the device, a ring on, is about to play again.
        ASSERT_EQ(songbox_set_volume(song.get(), 0.0), SONGBOX_OK);
        played = playOneRingOn(played);
        const std::vector<int16_t> silent = ringAhead(played);
        EXPECT_TRUE(std::all_of(silent.begin() + 2 * slideFrames, silent.end(), [](int16_t s) { return s == 0; }));

        ASSERT_EQ(songbox_set_volume(song.get(), 1.0), SONGBOX_OK);
        ASSERT_EQ(songbox_seek(song.get(), 1, 0), SONGBOX_OK);
        played = playOneRingOn(played);
        EXPECT_EQ(songbox_order(song.get()), 1);
        const std::vector<int16_t> ahead = ringAhead(played);
        EXPECT_TRUE(std::any_of(ahead.begin(), ahead.end(), [](int16_t s) { return s != 0; }));
        EXPECT_EQ(scriptedDeviceLog().opens, 1);
    }
}

// A seek while playing lands on the start of the block that holds its
// target and refills the ring from the first block the device has not
// read: the song from that block on, as a render from the start gives it.
TEST_F(Latency, TenSeeksKeepTheDeviceOpenAndRefillTheRingFromTheTarget) {
    const std::vector<int16_t> rendered = renderFromStart(8 * rate);
    SongHandle song = tune();
    ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
    const int32_t blockFrames = 884;
    int64_t played = 0;
    for (int seek = 0; seek < 10; ++seek) {
        SCOPED_TRACE(seek);
        played += 3 * blockFrames + 100;  // into a block, not at its start
        playTo(played);
        const int32_t targetMs = 500 + 300 * seek;
        ASSERT_EQ(songbox_seek_ms(song.get(), targetMs), SONGBOX_OK);
        const int64_t target = int64_t{targetMs} * rate / 1000;
        const int64_t landing = target - target % blockFrames;
        const int64_t firstUnread = (played / blockFrames + 1) * blockFrames;
        const int64_t refilled = ringFrames() - (firstUnread - played / blockFrames * blockFrames);
        const std::vector<int16_t> ahead = ringAhead(firstUnread);
        ASSERT_TRUE(std::equal(ahead.begin(), ahead.begin() + 2 * refilled, rendered.begin() + 2 * landing))
            << "the ring from frame " << firstUnread << " is not the song from frame " << landing;
    }
    EXPECT_EQ(scriptedDeviceLog().opens, 1);
    EXPECT_EQ(scriptedDeviceLog().starts, 1);
    EXPECT_EQ(scriptedDeviceLog().resets, 0);
}

// ---- the volume on the render calls ----------------------------------------

std::vector<int16_t> renderWithVolumeAt(double volume, int64_t atFrame, int64_t frames) {
    SongHandle song = tune();
    EXPECT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    std::vector<int16_t> pcm = renderFrames(song.get(), atFrame, 1000);
    EXPECT_EQ(songbox_set_volume(song.get(), volume), SONGBOX_OK);
    const std::vector<int16_t> after = renderFrames(song.get(), frames - atFrame, 777);
    pcm.insert(pcm.end(), after.begin(), after.end());
    return pcm;
}

TEST(Volume, IsHeardFromTheFrameItIsSetAtAndSlidesThere) {
    constexpr int64_t frames = 2 * rate;
    constexpr int64_t at = 30011;  // inside a block, and between two calls
    const std::vector<int16_t> full = renderFromStart(frames);
    struct Case {
        double volume;
    };
    for (const Case& c : {Case{1.0}, Case{0.0}, Case{0.5}, Case{0.25}, Case{2.0}, Case{1.0 / 256}}) {
        SCOPED_TRACE(c.volume);
        const std::vector<int16_t> changed = renderWithVolumeAt(c.volume, at, frames);
        ASSERT_EQ(changed.size(), full.size());
        // Before the frame it was set at: as at full volume, bit for bit.
        EXPECT_TRUE(std::equal(full.begin(), full.begin() + 2 * at, changed.begin()));
        for (int64_t k = 2 * at; k < 2 * frames; ++k) {
            const double wanted = std::clamp(full[k] * c.volume, -32768.0, 32767.0);
            const int64_t frame = k / 2 - at;
            if (frame >= slideFrames) {
                // After the slide, each sample is the mix at that volume: within
                // a step of the full one scaled, since both are rounded.
                ASSERT_LE(std::fabs(changed[k] - wanted), 1.0 + c.volume) << "frame " << k / 2;
            } else {
                // During it, between the full and the new level.
                const double low = std::min<double>(full[k], wanted), high = std::max<double>(full[k], wanted);
                ASSERT_GE(changed[k], low - 1.0 - c.volume) << "frame " << k / 2;
                ASSERT_LE(changed[k], high + 1.0 + c.volume) << "frame " << k / 2;
            }
        }
        if (c.volume == 1.0) {
            EXPECT_EQ(changed, full);
        }
    }
}

TEST(Volume, IsCheckedAndKept) {
    SongHandle song = tune();
    EXPECT_EQ(songbox_volume(song.get()), 1.0);
    for (double bad : {-0.001, 4.001, double{NAN}, double{INFINITY}})
        EXPECT_EQ(songbox_set_volume(song.get(), bad), SONGBOX_ERROR_ARGUMENT) << bad;
    EXPECT_EQ(songbox_set_volume(nullptr, 1.0), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_set_volume(song.get(), SONGBOX_VOLUME_MAX), SONGBOX_OK);
    EXPECT_EQ(songbox_volume(song.get()), SONGBOX_VOLUME_MAX);
    EXPECT_EQ(songbox_set_volume(song.get(), 0.0), SONGBOX_OK);
    // Kept across a start: a song started at volume 0 is silent from its first frame.
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    const std::vector<int16_t> pcm = renderFrames(song.get(), rate / 2);
    EXPECT_TRUE(std::all_of(pcm.begin(), pcm.end(), [](int16_t s) { return s == 0; }));
    EXPECT_EQ(songbox_volume(nullptr), 0.0);
}

}  // namespace
