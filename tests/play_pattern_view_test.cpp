// songbox-play's view without a terminal: the cells in FastTracker 2's
// notation, the lines composed for a size, and the frames that redraw only
// what changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"
#include "tools/play/pattern_view.h"
#include "tools/play/screen_frame.h"
#include "tools/support/tracker_notation.h"

namespace {

std::string shown(const Cell& value) {
    char text[cellTextWidth];
    cellTextWrite(value, text);
    return std::string(text, cellTextWidth);
}

TEST(TrackerNotation, Cells) {
    struct Case {
        Cell cell;
        const char* text;
    };
    // The volume column: the byte 0x10 + v sets volume v, shown as v; each
    // command from 0x60 on is a sign and its value.
    const Case cases[] = {
        {{}, "... -- -- ..."},
        {{49, 1, 0x50, 10, 0x0F}, "C-4 01 40 A0F"},
        {{1, 0x80, 0x10, 0, 0x37}, "C-0 80 00 037"},  // arpeggio: effect 0 with a parameter
        {{96, 0, 0, 0, 0}, "B-7 -- -- ..."},
        {{keyOffNote, 0, 0, 20, 0x05}, "=== -- -- K05"},
        {{14, 2, 0x0F, 35, 0xFF}, "C#1 02 -- ZFF"},  // below 0x10: nothing
        {{0, 0, 0x5F, 36, 0x01}, "... -- 4F ?01"},   // past 64 and past Z, as they are
        {{0, 0, 0x63, 0, 0}, "... -- -3 ..."},
        {{0, 0, 0x74, 0, 0}, "... -- +4 ..."},
        {{0, 0, 0x85, 0, 0}, "... -- D5 ..."},
        {{0, 0, 0x96, 0, 0}, "... -- U6 ..."},
        {{0, 0, 0xA7, 0, 0}, "... -- S7 ..."},
        {{0, 0, 0xB8, 0, 0}, "... -- V8 ..."},
        {{0, 0, 0xC9, 0, 0}, "... -- P9 ..."},
        {{0, 0, 0xDA, 0, 0}, "... -- LA ..."},
        {{0, 0, 0xEB, 0, 0}, "... -- RB ..."},
        {{0, 0, 0xFC, 0, 0}, "... -- MC ..."},
        {{97, 0, 0, 0, 0}, "#61 -- -- ..."},  // no note the loader keeps
    };
    for (const Case& c : cases) EXPECT_EQ(shown(c.cell), c.text);
}

// A song of channels channels whose pattern 1 (the second order) has rows
// rows, row r holding note r + 1 with instrument 1 in the first channel, and
// in the last channel "C-4 01 40 A0F" on row 2.
SongPtr numberedSong(int16_t channels, int rows) {
    XmModule module;
    module.channels = channels;
    module.orders = {0, 1};
    module.name = "numbered";
    module.trackerName = "view test";
    module.patterns.push_back(pattern({}, 4));
    XmPattern numbered = pattern({}, rows);
    numbered.cells.assign(static_cast<size_t>(rows * channels), Cell{});
    for (int r = 0; r < rows; ++r) numbered.cells[static_cast<size_t>(r * channels)] = Cell{uint8_t(r + 1), 1, 0, 0, 0};
    numbered.cells[static_cast<size_t>(2 * channels + channels - 1)] = cell("C-4 01 50 A0F");
    module.patterns.push_back(numbered);
    module.instruments.push_back(XmInstrument{});
    SongPtr song(loadSongFromBytes(writeXm(module)));
    EXPECT_TRUE(song);
    return song;
}

std::vector<ViewLine> compose(const Song& song, int row, ScreenSize size, bool paused = false) {
    ViewMoment moment{1, row, 83'456, paused, {}};
    for (int channel = 0; channel < maxChannelCount; ++channel) moment.levels[channel] = uint8_t(channel * 4);
    std::vector<ViewLine> lines;
    patternViewCompose(song, ListPlace{2, 5}, moment, size, &lines);
    return lines;
}

TEST(PatternView, Header) {
    SongPtr song = numberedSong(4, 16);
    std::vector<ViewLine> lines = compose(*song, 5, {80, 24});
    ASSERT_EQ(lines.size(), 24u);
    EXPECT_EQ(lines[0].text, "[2/5] \"numbered\" (view test)");
    EXPECT_EQ(lines[1].text, "ord 1/2 pat 1 row 5/16 1:23.45");
    EXPECT_EQ(compose(*song, 5, {80, 24}, true)[1].text, "ord 1/2 pat 1 row 5/16 1:23.45  paused");
    // Levels 0, 4, 8 and 12 of 127 in bars of 10.
    EXPECT_EQ(lines[2].text, "   | 1           | 2           | 3 #         | 4 #         ");
}

TEST(PatternView, TheRowHeardStandsInTheMiddle) {
    SongPtr song = numberedSong(2, 16);
    struct Case {
        int row;
        int lines;  // 3 of them for the header, the rest for rows
        std::vector<const char*> rows;  // from the top; the middle one highlighted
    };
    const Case cases[] = {
        {5, 8, {"  3|D#0 01 -- ...|... -- -- ...", "  4|E-0 01 -- ...|... -- -- ...",
                "  5|F-0 01 -- ...|... -- -- ...", "  6|F#0 01 -- ...|... -- -- ...",
                "  7|G-0 01 -- ...|... -- -- ..."}},
        {0, 9, {"", "", "", "  0|C-0 01 -- ...|... -- -- ...", "  1|C#0 01 -- ...|... -- -- ...",
                "  2|D-0 01 -- ...|C-4 01 40 A0F"}},
        {15, 8, {" 13|C#1 01 -- ...|... -- -- ...", " 14|D-1 01 -- ...|... -- -- ...",
                 " 15|D#1 01 -- ...|... -- -- ...", "", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << ", " << c.lines << " lines");
        const int columns = 60;
        std::vector<ViewLine> lines = compose(*song, c.row, {columns, c.lines});
        ASSERT_EQ(lines.size(), static_cast<size_t>(c.lines));
        const size_t middle = 3 + c.rows.size() / 2;
        for (size_t i = 0; i < c.rows.size(); ++i) {
            const ViewLine& line = lines[3 + i];
            EXPECT_EQ(line.highlighted, 3 + i == middle) << i;
            std::string expected = c.rows[i];
            if (line.highlighted) expected.resize(columns - 1, ' ');  // the highlight spans the line
            EXPECT_EQ(line.text, expected) << i;
        }
    }
}

TEST(PatternView, AsManyChannelsAsFitAndTheRestCounted) {
    struct Case {
        int16_t channels;
        int columns;
        int shown;
        const char* count;
    };
    // 3 columns of row numbers, 14 per channel, the count, and the last column left free.
    const Case cases[] = {
        {32, 40, 2, " +30"}, {32, 80, 5, " +27"}, {4, 60, 4, ""},   {5, 60, 3, " +2"},
        {5, 74, 5, ""},      {6, 74, 4, " +2"},   {32, 452, 32, ""}, {32, 451, 31, " +1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels in " << c.columns << " columns");
        SongPtr song = numberedSong(c.channels, 16);
        std::vector<ViewLine> lines = compose(*song, 2, {c.columns, 10});
        const std::string& levels = lines[2].text;
        EXPECT_EQ(levels.substr(levels.size() - std::string(c.count).size()), c.count);
        EXPECT_EQ(levels.size(), 3 + 14 * c.shown + std::string(c.count).size());
        EXPECT_EQ(lines[6].text.find_last_not_of(' '), 3 + 14 * size_t(c.shown) - 1) << lines[6].text;
        for (const ViewLine& line : lines) EXPECT_LE(line.text.size(), size_t(c.columns - 1)) << line.text;
    }
}

TEST(PatternView, FitsFromFortyColumnsAndEightLines) {
    EXPECT_TRUE(patternViewFits({40, 8}));
    EXPECT_FALSE(patternViewFits({39, 8}));
    EXPECT_FALSE(patternViewFits({40, 7}));
    EXPECT_FALSE(patternViewFits({0, 0}));  // a terminal that tells no size
}

TEST(ScreenFrame, OnlyTheLinesThatChanged) {
    ScreenFrame frame;
    std::string bytes;
    screenFrameAppend(&frame, {{"one", false}, {"two", true}, {"three", false}}, &bytes);
    EXPECT_EQ(bytes, "\x1b[?2026h\x1b[1;1Hone\x1b[K\x1b[2;1H\x1b[7mtwo\x1b[0m\x1b[K\x1b[3;1Hthree\x1b[K\x1b[?2026l");
    bytes.clear();
    screenFrameAppend(&frame, {{"one", false}, {"two", false}, {"four", false}}, &bytes);
    EXPECT_EQ(bytes, "\x1b[?2026h\x1b[2;1Htwo\x1b[K\x1b[3;1Hfour\x1b[K\x1b[?2026l");
    bytes.clear();
    screenFrameAppend(&frame, {{"one", false}, {"two", false}, {"four", false}}, &bytes);
    EXPECT_EQ(bytes, "") << "nothing written when nothing changed";
    frame.shown.clear();  // as after a resize
    screenFrameAppend(&frame, {{"one", false}}, &bytes);
    EXPECT_EQ(bytes, "\x1b[?2026h\x1b[1;1Hone\x1b[K\x1b[?2026l");
}

}  // namespace
