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

int64_t bytesInUse() { return static_cast<int64_t>(mallinfo2().uordblks); }

class Memory : public ScriptedDeviceTest {
protected:
    void SetUp() override {
        if (!allocatorCounts) GTEST_SKIP() << "the sanitizer's allocator keeps no count of the bytes in use";
        ScriptedDeviceTest::SetUp();
        song = loadSongHandle(severalSongsTuneBytes(severalSongsTunes[0]));
        loaded = bytesInUse();
    }
    // What the song keeps beside its module now: its engine and handle, and
    // what was obtained since the load.
    int64_t keptBesideModule() const {
        return static_cast<int64_t>(sizeof(Engine) + sizeof(songbox_song)) + bytesInUse() - loaded;
    }
    SongHandle song;
    int64_t loaded = 0;
};

TEST_F(Memory, ARenderingSongKeepsAtMost64KiB) {
    for (int32_t rate : {8000, 44100, 48000, 96000}) {
        ASSERT_EQ(songbox_render_start_rate(song.get(), rate), SONGBOX_OK);
        int16_t pcm[2 * 1000];
        ASSERT_EQ(songbox_render(song.get(), pcm, 1000), 1000);
        const int64_t kept = keptBesideModule();
        std::printf("rendering at %d Hz: %lld bytes beside the module\n", rate, static_cast<long long>(kept));
        EXPECT_LE(kept, renderingLimitBytes) << rate << " Hz";
        songbox_stop(song.get());
    }
    EXPECT_EQ(bytesInUse(), loaded);  // a stop gives it all back
}

TEST_F(Memory, APlayingSongKeepsARingAsLongAsItsLatency) {
    for (int32_t latencyMs : {20, 50, 100, 500, 2000}) {
        ASSERT_EQ(songbox_play_latency(song.get(), SONGBOX_SAMPLE_RATE, latencyMs), SONGBOX_OK);
        const auto ringFrames = static_cast<int64_t>(scriptedDeviceRingBytes() / 4);
        const int64_t kept = keptBesideModule();
        std::printf("playing with %d ms of latency: %lld bytes beside the module, a ring of %lld frames\n",
                    latencyMs, static_cast<long long>(kept), static_cast<long long>(ringFrames));
        // The engine and handle, the ring, and a little for its records and thread.
        const int64_t expected = static_cast<int64_t>(sizeof(Engine) + sizeof(songbox_song)) +
                                 ringFrames * ringBytesPerFrame;
        EXPECT_GE(kept, expected) << latencyMs << " ms";
        EXPECT_LE(kept, expected + expected / 4 + 16 * 1024) << latencyMs << " ms";
        songbox_stop(song.get());
    }
    EXPECT_EQ(bytesInUse(), loaded);
}

}  // namespace
