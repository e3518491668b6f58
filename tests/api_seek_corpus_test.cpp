// Seeks in real music: for every corpus module, songbox_seek to the start of
// orders spread over its first pass and to a row inside a pattern, and
// songbox_seek_ms to two times, each followed by 2 s that must be, bit for
// bit, the same frames of one render from the start. The rows' frames come
// from the sequencer's timeline, not from the seek's own search. Some modules
// run at 48000. Disabled among the unit tests; the corpus-labelled test runs it.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "mixer/mix_rate.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "tests/support/corpus.h"
#include "tests/support/row_timeline.h"
#include "tests/support/songbox_handle.h"
#include "tests/support/test_engine.h"

namespace {

constexpr int64_t sliceSeconds = 2;
constexpr int64_t passCapSeconds = 30 * 60;
constexpr int64_t millisecondsPerSecond = 1000;
constexpr size_t moduleEvery48000 = 4;  // one module in this many runs at 48000

struct SeekTarget {
    std::string what;
    int order, row;  // a row seek when ms < 0
    int32_t ms;
    int64_t frame;   // where the render from the start has it
};

// The rows the song plays first in its first pass: a seek goes to the first
// time a row plays.
std::vector<RowStart> firstPlays(const std::vector<RowStart>& timeline) {
    std::vector<RowStart> first;
    std::vector<bool> seen(256 * 256, false);
    for (const RowStart& start : timeline) {
        const size_t key = static_cast<size_t>(start.order) * 256 + static_cast<size_t>(start.row);
        if (!seen[key]) first.push_back(start);
        seen[key] = true;
    }
    return first;
}

// Orders begun at row 0 at a quarter, half and three quarters of those the
// pass begins so; a row inside a pattern two thirds into the pass; and the
// times at a third and five sixths of the pass.
std::vector<SeekTarget> seekTargets(const std::vector<RowStart>& timeline, int32_t rate) {
    const std::vector<RowStart> first = firstPlays(timeline);
    std::vector<RowStart> orderStarts;
    std::copy_if(first.begin(), first.end(), std::back_inserter(orderStarts),
                 [](const RowStart& start) { return start.row == 0; });
    std::vector<SeekTarget> targets;
    for (size_t part : {1, 2, 3}) {
        const RowStart& start = orderStarts[orderStarts.size() * part / 4];
        targets.push_back({"order " + std::to_string(start.order), start.order, 0, -1, start.frame});
    }
    const auto inside = std::find_if(first.begin() + static_cast<ptrdiff_t>(first.size() * 2 / 3), first.end(),
                                     [](const RowStart& start) { return start.row != 0; });
    if (inside != first.end())
        targets.push_back({"order " + std::to_string(inside->order) + " row " + std::to_string(inside->row),
                           inside->order, inside->row, -1, inside->frame});
    const int64_t lastRowMs = timeline.back().frame * millisecondsPerSecond / rate;
    for (int64_t sixths : {2, 5}) {
        const auto ms = static_cast<int32_t>(lastRowMs * sixths / 6);
        targets.push_back({std::to_string(ms) + " ms", 0, 0, ms, int64_t{ms} * rate / millisecondsPerSecond});
    }
    return targets;
}

// The song's timeline at rate, from a core load of its own.
std::vector<RowStart> timelineOf(const std::string& path, int32_t rate) {
    mixRateSet(&testEngine()->sequencer.mixer, rate);
    SongLoadFailure failure{};
    Song* song = songLoadFile(path.c_str(), nullptr, &failure);
    EXPECT_NE(song, nullptr) << path;
    if (!song) return {};
    std::vector<RowStart> timeline = rowTimeline(song, passCapSeconds * rate);
    songFree(testEngine(), song);
    return timeline;
}

TEST(SeekCorpus, DISABLED_EverySeekFollowsWithTheRenderFromTheStart) {
    if (!haveCorpus()) GTEST_SKIP() << noCorpusReason();
    const auto modules = corpusModules();
    ASSERT_FALSE(modules.empty());
    for (size_t m = 0; m < modules.size(); ++m) {
        const int32_t rate = m % moduleEvery48000 == 1 ? 48000 : 44100;
        SCOPED_TRACE(modules[m].filename().string() + " at " + std::to_string(rate));
        const std::vector<RowStart> timeline = timelineOf(modules[m].string(), rate);
        ASSERT_GT(timeline.size(), 8u);
        const std::vector<SeekTarget> targets = seekTargets(timeline, rate);
        const int64_t sliceFrames = sliceSeconds * rate;
        int64_t lastFrame = 0;
        for (const SeekTarget& target : targets) lastFrame = std::max(lastFrame, target.frame);

        SongHandle song = loadSongHandleFile(modules[m].string());
        ASSERT_EQ(songbox_render_start_rate(song.get(), rate), SONGBOX_OK);
        const std::vector<int16_t> whole = renderFrames(song.get(), lastFrame + sliceFrames, 1 << 16);
        ASSERT_EQ(whole.size(), static_cast<size_t>((lastFrame + sliceFrames) * SONGBOX_CHANNELS));
        for (const SeekTarget& target : targets) {
            SCOPED_TRACE(target.what);
            const int status = target.ms < 0 ? songbox_seek(song.get(), target.order, target.row)
                                             : songbox_seek_ms(song.get(), target.ms);
            ASSERT_EQ(status, SONGBOX_OK) << songbox_status_text(status);
            const std::vector<int16_t> after = renderFrames(song.get(), sliceFrames, 1 << 16);
            const auto from = whole.begin() + target.frame * SONGBOX_CHANNELS;
            EXPECT_TRUE(std::equal(after.begin(), after.end(), from, from + sliceFrames * SONGBOX_CHANNELS))
                << "the 2 s after the seek differ from the render from the start at frame " << target.frame;
        }
    }
    mixRateSet(&testEngine()->sequencer.mixer, defaultMixRate);
}

}  // namespace
