// What a song keeps in memory beside its module, read from the C library's
// allocator: its engine and handle from the load on, and, while it renders
// through the render calls, one block of floats; while it plays, a ring as
// long as its latency (12 bytes a frame: PCM and floats) with a record per
// block. Played on the scripted device, which keeps nothing of its own.
#include <gtest/gtest.h>
#include <malloc.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <cstdio>

#include "api/song_handle.h"
#include "tests/support/scripted_device_test.h"
#include "tests/support/several_songs.h"
#include "tests/support/songbox_handle.h"

namespace {

constexpr int64_t renderingLimitBytes = 64 * 1024;  // beside the module: engine, handle and render buffers
constexpr int64_t ringBytesPerFrame = 12;           // 16-bit stereo PCM and float stereo frames

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool allocatorCounts = false;  // the sanitizers' allocators keep no such count
#else
constexpr bool allocatorCounts = true;
#endif

// Small blocks from the heap, and large ones each in a mapping of its own.
int64_t bytesInUse() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

class Memory : public ScriptedDeviceTest {
protected:
    void SetUp() override {
        if (!allocatorCounts) GTEST_SKIP() << "the sanitizer's allocator keeps no count of the bytes in use";
        ScriptedDeviceTest::SetUp();
        song = loadSongHandle(severalSongsTuneBytes(severalSongsTunes[0]));
        // What a first start obtains once for the process (the device's
        // stream table, the kernel's choice) is not the song's.
        ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
        songbox_stop(song.get());
        loaded = bytesInUse();
    }
    // What the song keeps beside its module now: its engine and handle, and
    // what was obtained since the load.
    int64_t keptBesideModule() const {
        return static_cast<int64_t>(sizeof(Engine) + sizeof(songbox_song)) + bytesInUse() - loaded;
    }
    // The figures are printed once measured, from room of their own: the
    // first line printed would obtain the stream's buffer, and a string its text.
    template <typename... Values>
    void note(const char* format, Values... values) {
        if (notes < maxNotes) std::snprintf(noted[notes++], noteBytes, format, static_cast<long long>(values)...);
    }
    void TearDown() override {
        for (int k = 0; k < notes; ++k) std::printf("%s\n", noted[k]);
        ScriptedDeviceTest::TearDown();
    }
    static constexpr int maxNotes = 8;
    static constexpr size_t noteBytes = 128;
    SongHandle song;
    int64_t loaded = 0;
    char noted[maxNotes][noteBytes] = {};
    int notes = 0;
};

TEST_F(Memory, ARenderingSongKeepsAtMost64KiB) {
    for (int32_t rate : {8000, 44100, 48000, 96000}) {
        ASSERT_EQ(songbox_render_start_rate(song.get(), rate), SONGBOX_OK);
        int16_t pcm[2 * 1000];
        ASSERT_EQ(songbox_render(song.get(), pcm, 1000), 1000);
        const int64_t kept = keptBesideModule();
        note("rendering at %lld Hz: %lld bytes beside the module", rate, kept);
        EXPECT_LE(kept, renderingLimitBytes) << rate << " Hz";
        songbox_stop(song.get());
    }
}

TEST_F(Memory, APlayingSongKeepsARingAsLongAsItsLatency) {
    for (int32_t latencyMs : {20, 50, 100, 500, 2000}) {
        ASSERT_EQ(songbox_play_latency(song.get(), SONGBOX_SAMPLE_RATE, latencyMs), SONGBOX_OK);
        const auto ringFrames = static_cast<int64_t>(scriptedDeviceRingBytes() / 4);
        const int64_t kept = keptBesideModule();
        note("playing with %lld ms of latency: %lld bytes beside the module, a ring of %lld frames", latencyMs, kept,
             ringFrames);
        // The engine and handle, the ring, and a little for its records and thread.
        const int64_t expected = static_cast<int64_t>(sizeof(Engine) + sizeof(songbox_song)) +
                                 ringFrames * ringBytesPerFrame;
        EXPECT_GE(kept, expected) << latencyMs << " ms";
        EXPECT_LE(kept, expected + expected / 4 + 16 * 1024) << latencyMs << " ms";
        songbox_stop(song.get());
    }
}

}  // namespace
