// songbox_duration_ms on real music: for every corpus module it is where a
// render with a repeat count of 0 ends, as songbox_time_ms counts it. Disabled
// among the unit tests; the corpus-labelled test runs it.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <vector>

#include "tests/support/corpus.h"
#include "tests/support/songbox_handle.h"

namespace {

constexpr int64_t millisecondsPerSecond = 1000;
constexpr int32_t renderChunkFrames = 1 << 16;

// The frames of the song's one pass, rendered and counted, with the song
// ended at the last of them.
int64_t renderedPassFrames(songbox_song* song) {
    EXPECT_EQ(songbox_set_repeat_count(song, 0), SONGBOX_OK);
    EXPECT_EQ(songbox_render_start(song), SONGBOX_OK);
    std::vector<int16_t> pcm(static_cast<size_t>(renderChunkFrames) * SONGBOX_CHANNELS);
    int64_t frames = 0;
    for (int32_t got; (got = songbox_render(song, pcm.data(), renderChunkFrames)) > 0;) frames += got;
    EXPECT_EQ(songbox_ended(song), 1);
    return frames;
}

TEST(SongboxDurationCorpus, DISABLED_EveryModuleLastsWhereItsRenderOfOnePassEnds) {
    if (!haveCorpus()) GTEST_SKIP() << noCorpusReason();
    const auto modules = corpusModules();
    ASSERT_FALSE(modules.empty());
    for (const auto& path : modules) {
        SCOPED_TRACE(path.filename().string());
        SongHandle song = loadSongHandleFile(path.string());
        ASSERT_NE(song, nullptr);
        const int32_t duration = songbox_duration_ms(song.get());
        const int64_t frames = renderedPassFrames(song.get());
        EXPECT_EQ(duration, static_cast<int32_t>(frames * millisecondsPerSecond / SONGBOX_SAMPLE_RATE));
        EXPECT_EQ(songbox_time_ms(song.get()), duration);
    }
}

}  // namespace
