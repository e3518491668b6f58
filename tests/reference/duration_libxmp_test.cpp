// songbox_duration_ms of every corpus module against libxmp, an independent
// replayer: the time libxmp plays before it counts its first loop, in
// frames at 44100 Hz, and the length its scan of the module estimates
// (xmp_frame_info's total_time), which runs a little longer: it does not cut
// ticks to whole frames. A table of the three is printed. Disabled
// among the unit tests; the corpus-labelled test runs it.
#include <gtest/gtest.h>
#include <songbox/songbox.h>
#include <xmp.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "tests/reference/libxmp_play.h"
#include "tests/support/corpus.h"
#include "tests/support/songbox_handle.h"

namespace {

constexpr int32_t rate = SONGBOX_SAMPLE_RATE;
constexpr int64_t capFrames = int64_t{30} * 60 * rate;
constexpr int64_t millisecondsPerSecond = 1000;
constexpr int32_t shortestTickFrames = 432;  // at 255 bpm, the fastest tempo, 44100 Hz

struct LibxmpLength {
    int32_t playedMs;    // played up to its first loop, as songbox_time_ms counts
    int32_t estimateMs;  // its scan's total_time
};

LibxmpLength libxmpLength(const std::string& path) {
    LibxmpLength length{-1, -1};
    const int64_t frames = libxmpPlay(path, rate, capFrames, [&](const xmp_frame_info& info, int64_t) {
        length.estimateMs = info.total_time;
        return info.loop_count == 0;
    });
    if (frames >= 0) length.playedMs = static_cast<int32_t>(frames * millisecondsPerSecond / rate);
    return length;
}

TEST(DurationAgainstLibxmp, DISABLED_EveryCorpusModuleLastsAsLibxmpPlaysIt) {
    if (!haveCorpus()) GTEST_SKIP() << noCorpusReason();
    const auto modules = corpusModules();
    ASSERT_FALSE(modules.empty());
    std::printf("%-38s %10s %12s %12s\n", "module", "ours ms", "libxmp played", "libxmp total");
    for (const auto& path : modules) {
        SCOPED_TRACE(path.filename().string());
        SongHandle song = loadSongHandleFile(path.string());
        ASSERT_NE(song, nullptr);
        const int32_t ours = songbox_duration_ms(song.get());
        const LibxmpLength theirs = libxmpLength(path.string());
        std::printf("%-38s %10d %12d %12d\n", path.filename().c_str(), ours, theirs.playedMs, theirs.estimateMs);
        EXPECT_EQ(ours, theirs.playedMs);
        // The estimate sums ticks of 2.5 / bpm s exactly; played ticks are
        // whole frames, cut short by less than one frame each.
        EXPECT_GE(theirs.estimateMs, ours);
        EXPECT_LE(theirs.estimateMs, ours + ours / shortestTickFrames + 1);
    }
}

}  // namespace
