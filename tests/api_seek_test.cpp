// songbox_seek and songbox_seek_ms on a module built in code: what follows a
// seek is the render from the start at that frame, bit for bit, in any order
// of seeks and at any rate; a row the song does not play leaves it where it
// was; and the refusals.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <vector>

#include "tests/support/songbox_handle.h"
#include "tests/support/xm_writer.h"

namespace {

constexpr int32_t ticksPerRow = 3;
constexpr int64_t millisecondsPerSecond = 1000;

// Four orders of notes that sound on over the rows, with slides, vibrato,
// portamento and a pan slide, so that a seek must bring voices, channels and
// effect memories where the song has them:
//   order 0 (pattern 0): rows 0..15
//   order 1 (pattern 1): rows 0..3, a break at row 3 to row 8 of the next order
//   order 2 (pattern 2): rows 8..15 only; its rows 0..7 never play
//   order 3 (pattern 0): rows 0..15, then the song goes back to order 0
std::vector<uint8_t> seekTune() {
    XmModule module;
    module.channels = 2;
    module.speed = ticksPerRow;
    module.orders = {0, 1, 2, 0};
    module.patterns = {
        pattern({row({"C-4 01 .. ...", "E-4 01 30 ..."}), row({"...", "... .. .. 430"}), row({"...", "... .. .. 400"}),
                 row({"... .. .. A04", "..."}), row({"G-4 01 .. ...", "..."}), row({"... .. .. 104", "... .. .. P08"}),
                 row({"...", "D-5 01 .. ..."}), row({"... .. 20 ...", "..."}), row({"...", "... .. .. 212"}),
                 row({"A-3 01 .. 903", "..."}), row({"...", "..."}),
                 row({"... .. .. A40", "C-5 01 .. ..."}), row({"...", "..."}), row({"F-4 01 .. ...", "..."})},
                16),
        pattern({row({"D-4 01 .. ...", "..."}), row({"...", "... .. .. 310"}), row({"... .. .. A02", "..."}),
                 row({"...", "... .. .. D08"})},
                16),
        pattern({row({"...", "..."}), row({"C-4 01 .. ...", "..."}), row({"...", "..."}), row({"...", "..."}),
                 row({"...", "..."}), row({"...", "..."}), row({"...", "..."}), row({"...", "..."}),
                 row({"... .. .. 102", "B-4 01 .. ..."}), row({"...", "..."}), row({"E-4 01 .. ...", "... .. .. 440"}),
                 row({"...", "..."}), row({"... .. .. A08", "..."})},
                16),
    };
    XmInstrument instrument;
    std::vector<int32_t> saw;
    for (int i = 0; i < 37; ++i) saw.push_back(i * 7 - 126);  // 37 frames: no cycle lines up with a block
    instrument.samples.push_back(XmSample{.frames = saw, .loop = xmLoopForward, .loopStart = 3, .loopLength = 34});
    module.instruments.push_back(instrument);
    return writeXm(module);
}

int64_t framesPerTickAt(int32_t rate) { return rate == 44100 ? 882 : rate == 48000 ? 960 : 0; }

// The first frame of a row of seekTune, counting its rows as they play.
int64_t rowFrame(int32_t rate, int64_t rowsBefore) { return rowsBefore * ticksPerRow * framesPerTickAt(rate); }

class SongboxSeek : public ::testing::TestWithParam<int32_t> {};

TEST_P(SongboxSeek, FollowsWithTheRenderFromTheStart) {
    const int32_t rate = GetParam();
    SongHandle song = loadSongHandle(seekTune());
    constexpr int32_t sliceFrames = 6000;
    ASSERT_EQ(songbox_render_start_rate(song.get(), rate), SONGBOX_OK);
    const std::vector<int16_t> whole = renderFrames(song.get(), rowFrame(rate, 44) + sliceFrames);
    struct Case {
        const char* what;
        int order, row;  // a row seek when ms < 0
        int32_t ms;
        int64_t frame;
    };
    const Case cases[] = {
        {"a mid-pattern row", 3, 5, -1, rowFrame(rate, 16 + 4 + 8 + 5)},
        {"back to the start", 0, 0, -1, 0},
        {"the row a break lands on", 2, 8, -1, rowFrame(rate, 16 + 4)},
        {"a row after the break", 2, 11, -1, rowFrame(rate, 16 + 4 + 3)},
        {"a row before the break", 1, 2, -1, rowFrame(rate, 16 + 2)},
        {"the last row of the pass", 3, 15, -1, rowFrame(rate, 43)},
        {"a whole second", 0, 0, 1000, rate},
        {"a time between blocks", 0, 0, 1234, int64_t{1234} * rate / millisecondsPerSecond},
        {"the start by time", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        renderFrames(song.get(), 777);  // the seek does not depend on where the song was
        const int status = c.ms < 0 ? songbox_seek(song.get(), c.order, c.row) : songbox_seek_ms(song.get(), c.ms);
        ASSERT_EQ(status, SONGBOX_OK) << songbox_status_text(status);
        EXPECT_EQ(songbox_time_ms(song.get()), static_cast<int32_t>(c.frame * millisecondsPerSecond / rate));
        const std::vector<int16_t> after = renderFrames(song.get(), sliceFrames, 1000);
        const std::vector<int16_t> expected(whole.begin() + c.frame * 2, whole.begin() + (c.frame + sliceFrames) * 2);
        EXPECT_EQ(after, expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, SongboxSeek, ::testing::Values(44100, 48000));

// Rows the song does not play in its first pass: the song goes on from where
// it was, as if no seek had been asked.
TEST(SongboxSeekRefused, AnUnplayedRowLeavesTheSongWhereItWas) {
    SongHandle song = loadSongHandle(seekTune());
    constexpr int64_t before = 10000;
    constexpr int64_t after = 20000;
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    const std::vector<int16_t> whole = renderFrames(song.get(), before + after);
    const std::vector<int16_t> expected(whole.begin() + before * 2, whole.end());
    struct Case {
        const char* what;
        int order, row;
    } cases[] = {
        {"rows a break skips", 2, 0},
        {"an order past the order list", 4, 0},
        {"the last order", 255, 0},
        {"a row past the pattern", 0, 16},
        {"the last row", 0, 255},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
        renderFrames(song.get(), before);
        const int order = songbox_order(song.get());
        const int row = songbox_row(song.get());
        EXPECT_EQ(songbox_seek(song.get(), c.order, c.row), SONGBOX_ERROR_UNREACHED) << c.what;
        EXPECT_EQ(songbox_order(song.get()), order) << c.what;
        EXPECT_EQ(songbox_row(song.get()), row) << c.what;
        EXPECT_EQ(songbox_time_ms(song.get()), static_cast<int32_t>(before * 1000 / 44100)) << c.what;
        EXPECT_EQ(renderFrames(song.get(), after), expected) << c.what;
    }
}

TEST(SongboxSeekRefused, ArgumentsAndSongsThatAreNotActive) {
    SongHandle song = loadSongHandle(seekTune());
    EXPECT_EQ(songbox_seek(song.get(), 0, 0), SONGBOX_ERROR_NOT_ACTIVE);
    EXPECT_EQ(songbox_seek_ms(song.get(), 0), SONGBOX_ERROR_NOT_ACTIVE);
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    for (auto [order, row] : {std::pair{-1, 0}, {256, 0}, {0, -1}, {0, 256}, {INT32_MIN, INT32_MAX}})
        EXPECT_EQ(songbox_seek(song.get(), order, row), SONGBOX_ERROR_ARGUMENT) << order << " " << row;
    EXPECT_EQ(songbox_seek_ms(song.get(), -1), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_seek(nullptr, 0, 0), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_seek_ms(nullptr, 0), SONGBOX_ERROR_ARGUMENT);
    // Another song than the active one.
    SongHandle other = loadSongHandle(seekTune());
    EXPECT_EQ(songbox_seek(other.get(), 0, 0), SONGBOX_ERROR_NOT_ACTIVE);
    songbox_stop(song.get());
    EXPECT_EQ(songbox_seek(song.get(), 0, 0), SONGBOX_ERROR_NOT_ACTIVE);
    EXPECT_EQ(songbox_seek_ms(song.get(), 10), SONGBOX_ERROR_NOT_ACTIVE);
}

// A song that ends: a time past its end puts it there, and nothing follows.
TEST(SongboxSeekRefused, ATimePastTheEndEndsTheSong) {
    SongHandle song = loadSongHandle(seekTune());
    ASSERT_EQ(songbox_set_repeat_count(song.get(), 0), SONGBOX_OK);
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    const int64_t passFrames = rowFrame(44100, 44);
    for (int32_t ms : {60 * 1000, 2 * 60 * 60 * 1000}) {
        ASSERT_EQ(songbox_seek_ms(song.get(), ms), SONGBOX_OK) << ms;
        int16_t pcm[2 * 16];
        EXPECT_EQ(songbox_render(song.get(), pcm, 16), 0) << ms;
        EXPECT_EQ(songbox_ended(song.get()), 1) << ms;
        EXPECT_EQ(songbox_time_ms(song.get()), static_cast<int32_t>(passFrames * 1000 / 44100)) << ms;
    }
    // And back before the end: the rest of the pass follows.
    ASSERT_EQ(songbox_seek(song.get(), 3, 15), SONGBOX_OK);
    EXPECT_EQ(songbox_ended(song.get()), 0);
    EXPECT_EQ(renderFrames(song.get(), 100000).size(), static_cast<size_t>(2 * rowFrame(44100, 1)));
    EXPECT_EQ(songbox_ended(song.get()), 1);
}

}  // namespace
