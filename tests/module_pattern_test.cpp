// Patterns: unpacking cells, empty and order-only patterns, and the row limit.
#include <gtest/gtest.h>

#include "module/loader.h"
#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"

namespace {

// Compares the five fields one by one, so a cell counts as equal only when its effect parameter
// matches too, even if it has no effect.
bool sameCell(const Cell& a, const Cell& b) {
    return a.note == b.note && a.instrument == b.instrument && a.volume == b.volume &&
           a.effect == b.effect && a.param == b.param;
}

// A two-channel module whose first pattern is the given packed bytes, followed
// by a one-row pattern holding "C-5 02" in channel 0 to show where reading went on.
XmModule packedModule(std::vector<uint8_t> packed, int rows = 1, std::optional<uint16_t> packedSize = {}) {
    // packedSize, when given, is the size the pattern header claims and need not match the packed
    // bytes. With two channels, a row takes two packed cells.
    XmModule module;
    module.channels = 2;
    module.patterns.push_back(XmPattern{.rows = rows, .packedData = std::move(packed), .packedSize = packedSize});
    module.patterns.push_back(pattern({row({"C-5 02 .. ...", "..."})}, 1));
    return module;
}

// Reading one byte too many or too few in the first pattern shifts this pattern's header, so the
// row count is checked before any cell is touched. A failed ASSERT here leaves only this helper;
// the calling test goes on.
void expectSecondPatternIntact(const Song* song) {
    ASSERT_EQ(song->patterns[1].rows, 1);
    EXPECT_EQ(cellText(song->patterns[1].cells[0]), "C-5 02 .. ...");
}

TEST(ModulePattern, CellsRoundTripThroughTheWriter) {
    XmModule module;
    module.channels = 3;
    // Full, empty and partly filled cells are mixed, so the fields have to be found by their
    // presence and not by a fixed position.
    const std::vector<std::vector<Cell>> rows = {
        row({"C-4 01 40 A02", "...", "=== .. .. ..."}),
        row({"... .. 10 ...", "B-7 80 .. F7F", "C#0 .. .. 100"}),
        row({"... 05", "^^^ 03 FF Z10", "... .. .. 300"}),
    };
    module.patterns.push_back(pattern(rows, 4));
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->patterns[0].rows, 4);
    // Cells are stored row after row, so channel c of row r is at r * 3 + c.
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < 3; ++c)
            EXPECT_TRUE(sameCell(song->patterns[0].cells[r * 3 + c], rows[r][c]))
                << "row " << r << " channel " << c << ": " << cellText(song->patterns[0].cells[r * 3 + c]);
    // The pattern has four rows but only three are given. Cells 9 to 11 are the fourth row and
    // must come back empty.
    for (int c = 0; c < 3; ++c) EXPECT_TRUE(sameCell(song->patterns[0].cells[9 + c], Cell{}));
}

// One packed row for two channels and the cells it must unpack to. The second cell also shows
// whether the first took the right number of bytes.
struct PackedCase {
    const char* what;
    std::vector<uint8_t> packed;  // two cells of one row
    Cell first;
    Cell second;
};

TEST(ModulePattern, UnpacksPackedCells) {
    // A first byte with its top bit set is a mask whose bits 0 to 4 say which of note, instrument,
    // volume, effect and parameter follow. 0x9A has bits 1, 3 and 4, so 3, 0x0F and 0x11 are
    // instrument, effect and parameter. Without the top bit the byte is itself the note and four
    // more follow. Notes 97 and 255 become 255, while 98, 120 and 254 become 0.
    const PackedCase cases[] = {
        {"0x80 is an empty cell of one byte", {0x80, 0x81, 0x31}, {}, {0x31, 0, 0, 0, 0}},
        {"0x00 is a cell without note and four bytes follow",
         {0x00, 0x02, 0x40, 0x0C, 0x20, 0x80},
         {0, 2, 0x40, 0x0C, 0x20},
         {}},
        {"key-off 97 becomes 255, instrument 200 becomes none", {0x83, 97, 200, 0x80}, {255, 0, 0, 0, 0}, {}},
        {"mask fields in order", {0x9A, 3, 0x0F, 0x11, 0x80}, {0, 3, 0, 0x0F, 0x11}, {}},
        {"mask bits 5 and 6 ignored", {0xE1, 0x10, 0xF0, 0x22}, {0x10, 0, 0, 0, 0}, {0, 0, 0, 0, 0x22}},
        {"instrument 128 kept", {0x82, 128, 0x80}, {0, 128, 0, 0, 0}, {}},
        {"note 96 kept", {0x81, 96, 0x80}, {96, 0, 0, 0, 0}, {}},
        {"note 98 is no note", {0x81, 98, 0x81, 254}, {}, {}},
        {"a stored 255 is key-off", {0x81, 255, 0x80}, {255, 0, 0, 0, 0}, {}},
        {"unpacked note 120 is no note", {120, 1, 2, 3, 4, 0x80}, {0, 1, 2, 3, 4}, {}},
    };
    for (const PackedCase& c : cases) {
        SCOPED_TRACE(c.what);
        SongPtr song(loadSongFromBytes(writeXm(packedModule(c.packed))));
        ASSERT_NE(song, nullptr);
        EXPECT_TRUE(sameCell(song->patterns[0].cells[0], c.first)) << cellText(song->patterns[0].cells[0]);
        EXPECT_TRUE(sameCell(song->patterns[0].cells[1], c.second)) << cellText(song->patterns[0].cells[1]);
        expectSecondPatternIntact(song.get());
    }
}

TEST(ModulePattern, PackedSizeZeroReadsNothing) {
    // The bytes after the header would be cells; with size 0 they are the next pattern.
    XmModule module = packedModule({}, 3, 0);
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    ASSERT_EQ(song->patterns[0].rows, 3);
    ASSERT_NE(song->patterns[0].cells, nullptr);
    // Three rows of two channels make six cells. They exist and are empty although no packed data
    // was read.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(sameCell(song->patterns[0].cells[i], Cell{}));
    expectSecondPatternIntact(song.get());
}

TEST(ModulePattern, PackedSizeDoesNotBoundTheCells) {
    // The size field claims 1 byte; all cells are read and the next pattern follows them.
    SongPtr song(loadSongFromBytes(writeXm(packedModule({0x81, 0x31, 0x81, 0x32}, 1, 1))));
    ASSERT_NE(song, nullptr);
    // The second cell uses the third and fourth packed bytes, well past the single byte claimed,
    // so the row and channel counts decide where unpacking ends.
    EXPECT_EQ(song->patterns[0].cells[1].note, 0x32);
    expectSecondPatternIntact(song.get());
}

// The header claims five packed bytes and none follow. With no rows they must be neither read nor
// skipped, or the next pattern's header would be lost.
TEST(ModulePattern, ZeroRowsKeepsNoCells) {
    SongPtr song(loadSongFromBytes(writeXm(packedModule({}, 0, 5))));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].rows, 0);
    EXPECT_EQ(song->patterns[0].cells, nullptr);
    expectSecondPatternIntact(song.get());
}

TEST(ModulePattern, RowLimit) {
    XmModule module;
    module.channels = 1;
    module.patterns.push_back(XmPattern{.rows = 256});
    module.patterns[0].cells.resize(256);
    // Only the last row is filled, which shows that row 255 is stored and not cut off. Notes count
    // from C-0 as 1, so D-3 is 3 * 12 + 3 = 39.
    module.patterns[0].cells[255] = cell("D-3 01");
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patterns[0].rows, 256);
    EXPECT_EQ(song->patterns[0].cells[255].note, 39);

    // The valid pattern of 256 rows stays in front, so the load fails after one pattern has
    // already been read.
    module.patterns.push_back(XmPattern{.rows = 257});
    EXPECT_EQ(loadSongFromBytes(writeXm(module)), nullptr);
    // 65535 is the largest value the 16-bit row field can hold.
    module.patterns.back().rows = 65535;
    EXPECT_EQ(loadSongFromBytes(writeXm(module)), nullptr);
}

// 256 patterns load and 257 do not, whether the patterns are really there or only claimed by the
// header.
TEST(ModulePattern, PatternCountLimit) {
    XmModule module;
    module.channels = 1;
    module.patterns.assign(256, XmPattern{.rows = 1});
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->patternCount, 256);

    module.patterns.push_back(XmPattern{.rows = 1});
    EXPECT_EQ(loadSongFromBytes(writeXm(module)), nullptr);
    module.patterns.clear();
    module.patternCount = 65535;  // claimed only
    EXPECT_EQ(loadSongFromBytes(writeXm(module)), nullptr);
}

// The highest order inside the song length is 20, so 21 patterns are in use. The module brings 0
// to 17, and 18 to 20 are added empty. The order 200 is past the song length of 3 and must not
// raise the count.
TEST(ModulePattern, OrderEntriesBeyondTheModuleGetEmptyPatterns) {
    XmModule module;
    module.patterns.assign(18, pattern({}, 8));
    module.orders = {0, 20, 3, 200};
    module.songLength = 3;  // the 200 lies beyond the song
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->usedPatternCount, 21);
    EXPECT_EQ(song->patternCount, 21);
    EXPECT_EQ(song->patterns[17].rows, 8);
    // An added pattern has 64 rows and real cells, here for four channels, so playing it needs no
    // null check.
    for (int p = 18; p <= 20; ++p) {
        ASSERT_EQ(song->patterns[p].rows, 64) << p;
        ASSERT_NE(song->patterns[p].cells, nullptr);
        for (int i = 0; i < 64 * 4; ++i) EXPECT_TRUE(sameCell(song->patterns[p].cells[i], Cell{}));
    }
}

// The highest order is 1, so two patterns are in use, but the five in the module are all kept:
// patternCount is the larger of the two numbers.
TEST(ModulePattern, ModulePatternsBeyondTheOrdersAreKept) {
    XmModule module;
    module.patterns.assign(5, pattern({}, 2));
    module.orders = {1};
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->usedPatternCount, 2);
    EXPECT_EQ(song->patternCount, 5);
    EXPECT_EQ(song->patterns[4].rows, 2);
}

}  // namespace
