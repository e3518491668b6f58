// The row timeline of every corpus module against libxmp's, an independent
// replayer: over the first pass (at most 60 s), at 44100 and 48000 frames per
// second, each row starts at the same output frame in both, frame for frame.
// Only timing is compared: libxmp's samples are not looked at. Disabled among
// the unit tests; the corpus-labelled test runs it.
#include <gtest/gtest.h>
#include <xmp.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mixer/mix_rate.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "tests/reference/libxmp_play.h"
#include "tests/support/corpus.h"
#include "tests/support/row_timeline.h"
#include "tests/support/test_engine.h"

namespace {

constexpr int64_t comparedSeconds = 60;

// libxmp's row starts over its first pass: a row starts at the first frame of
// its tick 0, counted in the output frames libxmp has made before it. The pass
// is over when libxmp counts a loop of the song.
std::vector<RowStart> libxmpTimeline(const std::string& path, int32_t rate, int64_t capFrames) {
    std::vector<RowStart> rows;
    libxmpPlay(path, rate, capFrames, [&](const xmp_frame_info& info, int64_t frames) {
        if (info.loop_count > 0) return false;
        if (info.frame == 0) rows.push_back({frames, info.pos, info.row});
        return true;
    });
    return rows;
}

// "" when the timelines are the same; otherwise where they part, with the
// rows around it.
std::string firstDifference(const std::vector<RowStart>& ours, const std::vector<RowStart>& theirs) {
    size_t same = 0;
    while (same < ours.size() && same < theirs.size() && ours[same] == theirs[same]) ++same;
    if (same == ours.size() && same == theirs.size()) return "";
    std::string text = "rows (frame order row) part after " + std::to_string(same) + " equal ones of " +
                       std::to_string(ours.size()) + " (ours) and " + std::to_string(theirs.size()) + " (libxmp):";
    const size_t from = same >= 2 ? same - 2 : 0;
    for (size_t i = from; i < same + 3; ++i) {
        text += "\n  ours " + (i < ours.size() ? rowStartText(ours[i]) : std::string("-"));
        text += "   libxmp " + (i < theirs.size() ? rowStartText(theirs[i]) : std::string("-"));
    }
    return text;
}

TEST(TimelineAgainstLibxmp, DISABLED_EveryCorpusModuleStartsItsRowsAtTheSameFrames) {
    if (!haveCorpus()) GTEST_SKIP() << noCorpusReason();
    const auto modules = corpusModules();
    ASSERT_FALSE(modules.empty());
    for (const int32_t rate : {44100, 48000}) {
        mixRateSet(&testEngine()->sequencer.mixer, rate);
        const int64_t capFrames = comparedSeconds * rate;
        for (const auto& path : modules) {
            SCOPED_TRACE(path.filename().string() + " at " + std::to_string(rate));
            SongLoadFailure failure{};
            Song* song = songLoadFile(path.c_str(), nullptr, &failure);
            ASSERT_NE(song, nullptr);
            const std::vector<RowStart> ours = rowTimeline(song, capFrames);
            songFree(testEngine(), song);
            const std::vector<RowStart> theirs = libxmpTimeline(path.string(), rate, capFrames);
            EXPECT_FALSE(ours.empty());
            EXPECT_EQ(firstDifference(ours, theirs), "");
        }
    }
    mixRateSet(&testEngine()->sequencer.mixer, defaultMixRate);
}

}  // namespace
