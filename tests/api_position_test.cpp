// What the position queries give beside the order and row: the speed, the
// tempo and the loop count follow a song's timeline, while rendering and
// while playing on the scripted device; after the end of a song that ends,
// the position is that of its last frame.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_device_test.h"
#include "tests/support/songbox_handle.h"
#include "tests/support/xm_writer.h"

namespace {

constexpr int64_t framesPerTickAt125 = 882;  // a tick at 125 bpm, 44100 Hz
constexpr int64_t framesPerTickAt150 = 735;  // at 150 bpm
constexpr int32_t framesPerBlock = 884;      // the renderer's block at 44100 Hz
constexpr uint64_t frameBytes = 4;           // 16-bit stereo

// One channel, speed 2 at 125 bpm, orders 0 and 1 of 4 rows each, played
// again from order 0 after order 1. Order 0 sets speed 4 at its row 2,
// order 1 sets 150 bpm at its row 0 and speed 3 at its row 2; the optional
// jump cell replaces order 1's row 1.
std::vector<uint8_t> timelineSong(const char* jump = "...") {
    XmModule module;
    module.channels = 1;
    module.speed = 2;
    module.orders = {0, 1};
    module.patterns.push_back(pattern({row({"C-4 01 .. ..."}), row({"..."}), row({"... .. .. F04"})}, 4));
    module.patterns.push_back(pattern({row({"... .. .. F96"}), row({jump}), row({"... .. .. F03"})}, 4));
    XmInstrument instrument;
    instrument.samples.push_back(
        XmSample{.frames = {0, 60, 100, 60, 0, -60, -100, -60}, .loop = xmLoopForward, .loopStart = 0, .loopLength = 8});
    module.instruments.push_back(instrument);
    return writeXm(module);
}

struct TimelineRow {
    int order, row;
    int speed, tempo, loops;
    int64_t frames;  // the row's length
};

// The song's first rows. Speed and tempo carry over into the second pass:
// a pass starts with what the last one left.
const TimelineRow timeline[] = {
    {0, 0, 2, 125, 0, 2 * framesPerTickAt125}, {0, 1, 2, 125, 0, 2 * framesPerTickAt125},
    {0, 2, 4, 125, 0, 4 * framesPerTickAt125}, {0, 3, 4, 125, 0, 4 * framesPerTickAt125},
    {1, 0, 4, 150, 0, 4 * framesPerTickAt150}, {1, 1, 4, 150, 0, 4 * framesPerTickAt150},
    {1, 2, 3, 150, 0, 3 * framesPerTickAt150}, {1, 3, 3, 150, 0, 3 * framesPerTickAt150},
    {0, 0, 3, 150, 1, 3 * framesPerTickAt150}, {0, 1, 3, 150, 1, 3 * framesPerTickAt150},
    {0, 2, 4, 150, 1, 4 * framesPerTickAt150}, {0, 3, 4, 150, 1, 4 * framesPerTickAt150},
    {1, 0, 4, 150, 1, 4 * framesPerTickAt150}, {1, 1, 4, 150, 1, 4 * framesPerTickAt150},
    {1, 2, 3, 150, 1, 3 * framesPerTickAt150}, {1, 3, 3, 150, 1, 3 * framesPerTickAt150},
    {0, 0, 3, 150, 2, 3 * framesPerTickAt150},
};

// Every row is longer than a block: a query made within a block that starts
// in a row sees that row, whichever frame of the block it stands for.
static_assert(3 * framesPerTickAt150 > framesPerBlock);

struct Shown {
    int order, row, speed, tempo, loops;
    bool operator==(const Shown&) const = default;
};

Shown shown(const songbox_song* song) {
    return {songbox_order(song), songbox_row(song), songbox_speed(song), songbox_tempo(song),
            songbox_loop_count(song)};
}

Shown expected(const TimelineRow& row) { return {row.order, row.row, row.speed, row.tempo, row.loops}; }

std::string text(const Shown& s) {
    return "order " + std::to_string(s.order) + " row " + std::to_string(s.row) + " speed " + std::to_string(s.speed) +
           " tempo " + std::to_string(s.tempo) + " loops " + std::to_string(s.loops);
}

// Rendered up to the first frame of each row in turn, the song shows that row.
TEST(SongboxPosition, SpeedTempoAndLoopsFollowTheRenderedTimeline) {
    SongHandle song = loadSongHandle(timelineSong());
    EXPECT_EQ(shown(song.get()), (Shown{0, 0, 0, 0, 0})) << "not active";
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    int64_t rendered = 0;
    int64_t rowStart = 0;
    for (const TimelineRow& row : timeline) {
        SCOPED_TRACE(text(expected(row)));
        ASSERT_EQ(renderFrames(song.get(), rowStart + 1 - rendered).size(), (rowStart + 1 - rendered) * 2u);
        rendered = rowStart + 1;
        EXPECT_EQ(shown(song.get()), expected(row)) << text(shown(song.get()));
        rowStart += row.frames;
    }
    songbox_stop(song.get());
    EXPECT_EQ(shown(song.get()), (Shown{0, 0, 0, 0, 0})) << "stopped";
}

class SongboxPositionPlaying : public ScriptedDeviceTest {};

// With the device at the block that holds each row's first frame, the song
// shows that row: the record of a block is the song as it left the block.
TEST_F(SongboxPositionPlaying, SpeedTempoAndLoopsFollowTheHeardTimeline) {
    SongHandle song = loadSongHandle(timelineSong());
    ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
    int64_t rowStart = 0;
    for (const TimelineRow& row : timeline) {
        SCOPED_TRACE(text(expected(row)));
        scriptedDeviceSetPlayedBytes(static_cast<uint64_t>(rowStart / framesPerBlock) * framesPerBlock * frameBytes);
        EXPECT_TRUE(eventually([&] { return shown(song.get()) == expected(row); })) << text(shown(song.get()));
        rowStart += row.frames;
    }
}

// ---- after the end ---------------------------------------------------------

// The frames of the timeline's first rows.
int64_t framesOfRows(int rows) {
    int64_t frames = 0;
    for (int i = 0; i < rows; ++i) frames += timeline[i].frames;
    return frames;
}

struct EndCase {
    const char* what;
    const char* jump;
    int32_t repeatCount;
    Shown last;  // the song's last frame
    int rows;    // of the timeline, played before the end
};

// The jump ends the pass where it is, at order 1's row 1.
const EndCase endCases[] = {
    {"the end of the order list", "...", 0, {1, 3, 3, 150, 1}, 8},
    {"a jump backwards", "... .. .. B00", 0, {1, 1, 4, 150, 1}, 6},
    {"the second pass", "...", 1, {1, 3, 3, 150, 2}, 16},
};

TEST(SongboxPosition, AfterTheEndTheLastFrameRenderedIsShown) {
    for (const EndCase& c : endCases) {
        SCOPED_TRACE(c.what);
        SongHandle song = loadSongHandle(timelineSong(c.jump));
        ASSERT_EQ(songbox_set_repeat_count(song.get(), c.repeatCount), SONGBOX_OK);
        ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
        const int64_t frames = framesOfRows(c.rows);
        EXPECT_EQ(renderFrames(song.get(), frames + SONGBOX_SAMPLE_RATE).size(), static_cast<size_t>(frames) * 2);
        EXPECT_EQ(songbox_ended(song.get()), 1);
        EXPECT_EQ(shown(song.get()), c.last) << text(shown(song.get()));
    }
}

TEST_F(SongboxPositionPlaying, AfterTheEndTheLastFrameHeardIsShown) {
    for (const EndCase& c : endCases) {
        SCOPED_TRACE(c.what);
        SongHandle song = loadSongHandle(timelineSong(c.jump));
        ASSERT_EQ(songbox_set_repeat_count(song.get(), c.repeatCount), SONGBOX_OK);
        ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
        // Two blocks past the end: the silence after it is heard.
        const int64_t blocks = framesOfRows(c.rows) / framesPerBlock + 2;
        scriptedDeviceSetPlayedBytes(static_cast<uint64_t>(blocks) * framesPerBlock * frameBytes);
        EXPECT_TRUE(eventually([&] { return songbox_ended(song.get()) == 1 && shown(song.get()) == c.last; }))
            << text(shown(song.get()));
        songbox_stop(song.get());
    }
}

TEST(SongboxPosition, NoSongIsAnArgumentError) {
    EXPECT_EQ(songbox_speed(nullptr), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_tempo(nullptr), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_loop_count(nullptr), SONGBOX_ERROR_ARGUMENT);
}

}  // namespace
