// songbox_duration_ms: one pass's length, found at load without playing. On
// small modules built in code it is where a render with a repeat count of 0
// ends, as songbox_time_ms counts it; past the cap it reads as the cap; and
// finding it leaves the song as loaded. Every corpus module is in
// api_duration_corpus_test.cpp.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/songbox_handle.h"
#include "tests/support/xm_writer.h"

namespace {

constexpr int64_t millisecondsPerSecond = 1000;
constexpr int64_t framesPerTickAt125 = 882;  // a tick at 125 bpm, 44100 Hz
constexpr int64_t framesPerTickAt150 = 735;  // at 150 bpm
constexpr int32_t capMs = 30 * 60 * 1000;    // the longest pass measured

int32_t msOf(int64_t frames) { return static_cast<int32_t>(frames * millisecondsPerSecond / SONGBOX_SAMPLE_RATE); }

XmInstrument loopedInstrument() {
    XmInstrument instrument;
    instrument.samples.push_back(
        XmSample{.frames = {0, 60, 100, 60, 0, -60, -100, -60}, .loop = xmLoopForward, .loopStart = 0, .loopLength = 8});
    return instrument;
}

// One channel at speed 2 and 125 bpm, one pattern of 4 rows per order, each
// pattern's rows as given (rows not given are empty).
std::vector<uint8_t> songOf(const std::vector<std::vector<std::string>>& patterns, std::vector<uint8_t> orders,
                            int16_t restart = 0) {
    XmModule module;
    module.channels = 1;
    module.speed = 2;
    module.orders = std::move(orders);
    module.restartPosition = restart;
    for (const auto& cells : patterns) {
        std::vector<std::vector<Cell>> rows;
        for (const std::string& cell : cells) rows.push_back(row({cell.c_str()}));
        module.patterns.push_back(pattern(rows, 4));
    }
    module.instruments.push_back(loopedInstrument());
    return writeXm(module);
}

// The frames of a render from the start with a repeat count of 0, asked for
// up to a second more than expected.
int64_t renderedPassFrames(songbox_song* song, int64_t expected) {
    EXPECT_EQ(songbox_set_repeat_count(song, 0), SONGBOX_OK);
    EXPECT_EQ(songbox_render_start(song), SONGBOX_OK);
    const std::vector<int16_t> pcm = renderFrames(song, expected + SONGBOX_SAMPLE_RATE, 1000);
    const auto frames = static_cast<int64_t>(pcm.size()) / SONGBOX_CHANNELS;
    EXPECT_EQ(songbox_ended(song), 1);
    songbox_stop(song);
    return frames;
}

struct PassCase {
    const char* what;
    std::vector<std::vector<std::string>> patterns;
    std::vector<uint8_t> orders;
    int16_t restart;
    int64_t frames;  // of one pass
};

const PassCase passCases[] = {
    {"one order", {{"C-4 01 .. ..."}}, {0}, 0, 4 * 2 * framesPerTickAt125},
    {"three orders, the last restarting at the second", {{"C-4 01 .. ..."}, {}, {}}, {0, 1, 2}, 1,
     12 * 2 * framesPerTickAt125},
    // Speed 4 from row 2, then 150 bpm from the second order's first row.
    {"speed and tempo changes", {{"C-4 01 .. ...", "...", "... .. .. F04"}, {"... .. .. F96"}}, {0, 1}, 0,
     2 * 2 * framesPerTickAt125 + 2 * 4 * framesPerTickAt125 + 4 * 4 * framesPerTickAt150},
    // A jump back to order 0 at the second order's row 1 ends the pass there.
    {"a jump backwards", {{"C-4 01 .. ..."}, {"...", "... .. .. B00"}, {}}, {0, 1, 2}, 0,
     (4 + 2) * 2 * framesPerTickAt125},
    // A break to row 2 of the next order skips two rows.
    {"a pattern break", {{"C-4 01 .. ...", "... .. .. D02"}, {}}, {0, 1}, 0, (2 + 2) * 2 * framesPerTickAt125},
    // Rows 0 and 1 played twice more by the pattern loop.
    {"a pattern loop", {{"C-4 01 .. E60", "... .. .. E62"}}, {0}, 0, (2 * 3 + 2) * 2 * framesPerTickAt125},
};

TEST(SongboxDuration, IsWhereARenderOfOnePassEnds) {
    for (const PassCase& c : passCases) {
        SCOPED_TRACE(c.what);
        SongHandle song = loadSongHandle(songOf(c.patterns, c.orders, c.restart));
        const int32_t duration = songbox_duration_ms(song.get());
        EXPECT_EQ(duration, msOf(c.frames));
        EXPECT_EQ(renderedPassFrames(song.get(), c.frames), c.frames);
        EXPECT_EQ(songbox_duration_ms(song.get()), duration) << "a render changed it";
    }
}

// 4 orders of 256 rows at speed 31 and 32 bpm play for about 41 minutes.
TEST(SongboxDuration, APassBeyondTheCapReadsAsTheCap) {
    XmModule module;
    module.channels = 1;
    module.speed = 31;
    module.bpm = 32;
    module.orders = {0, 1, 2, 3};
    for (int p = 0; p < 4; ++p) module.patterns.push_back(pattern({row({"C-4 01 .. ..."})}, 256));
    module.instruments.push_back(loopedInstrument());
    SongHandle song = loadSongHandle(writeXm(module));
    EXPECT_EQ(songbox_duration_ms(song.get()), capMs);
}

// Effect E5x rewrites the sample's finetune while the song runs: the pass
// run at load puts it back, so the first render's note before the effect
// sounds as in the same song without it.
TEST(SongboxDuration, FindingItLeavesTheSongAsLoaded) {
    const std::vector<uint8_t> orders = {0, 1};
    SongHandle withEffect = loadSongHandle(songOf({{"C-4 01 .. ...", "...", "C-4 01 .. E5F"}, {}}, orders));
    SongHandle without = loadSongHandle(songOf({{"C-4 01 .. ...", "...", "C-4 01 .. ..."}, {}}, orders));
    for (songbox_song* song : {withEffect.get(), without.get()}) ASSERT_EQ(songbox_render_start(song), SONGBOX_OK);
    const int64_t firstTwoRows = 2 * 2 * framesPerTickAt125;
    EXPECT_TRUE(renderFrames(withEffect.get(), firstTwoRows) == renderFrames(without.get(), firstTwoRows));
}

TEST(SongboxDuration, NoSongIsAnArgumentError) { EXPECT_EQ(songbox_duration_ms(nullptr), SONGBOX_ERROR_ARGUMENT); }

}  // namespace
