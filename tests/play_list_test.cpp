// songbox-play's pieces without a device: the way through the list of files,
// and the names from a module's header shown safely.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/xm_writer.h"
#include "tools/play/play_list.h"
#include "tools/play/song_title.h"

namespace {

// Walks a list with a script of moves: 'n' next, 'p' previous, 'x' the
// current file fails (going on forwards), 'X' it fails while going back.
// Returns the files visited, "end" when a next found no more.
std::string walk(int32_t count, bool loop, const std::string& moves) {
    PlayList list = playListMake(count, loop);
    std::string visited = std::to_string(list.current);
    for (char move : moves) {
        bool more = true;
        if (move == 'n') more = playListNext(&list);
        if (move == 'p') playListPrevious(&list);
        if (move == 'x' || move == 'X') more = playListSkipFailed(&list, move == 'X');
        if (!more) return visited + " end";
        visited += " " + std::to_string(list.current);
    }
    return visited;
}

TEST(PlayList, Moves) {
    struct Case {
        int32_t count;
        bool loop;
        const char* moves;
        const char* visited;
    };
    const Case cases[] = {
        {3, false, "nnn", "0 1 2 end"},
        {3, true, "nnnn", "0 1 2 0 1"},
        {1, false, "n", "0 end"},
        {1, true, "nn", "0 0 0"},
        {3, false, "pnpp", "0 0 1 0 0"},           // previous at the first stays there
        {3, true, "p", "0 2"},                     // ... or goes round with loop
        {3, false, "xnp", "0 1 2 1"},              // 0 failed: passed over from then on
        {3, false, "nnpp", "0 1 2 1 0"},
        {4, false, "nxpX", "0 1 2 0 2"},           // 1 failed; back from 2 to 0 fails too: on to 2
        {3, false, "xxx", "0 1 2 end"},
        {3, true, "xxx", "0 1 2 end"},             // with loop, all failed ends too
        {3, true, "nxnn", "0 1 2 0 2"},            // the loop passes over the failed file
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk(c.count, c.loop, c.moves), c.visited)
            << c.count << " files" << (c.loop ? ", loop" : "") << ", moves " << c.moves;
}

std::string safe(const std::string& bytes) {
    return safeText(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

TEST(SongTitle, TextIsShownSafely) {
    EXPECT_EQ(safe("Plain Song 1"), "Plain Song 1");
    EXPECT_EQ(safe("bell\x07" "esc\x1b[2Jcr\rdel\x7f"), "bell\\x07esc\\x1B[2Jcr\\x0Ddel\\x7F");
    EXPECT_EQ(safe("back\\slash"), "back\\\\slash");
    EXPECT_EQ(safe("caf\xc3\xa9 \xe2\x99\xab"), "caf\xc3\xa9 \xe2\x99\xab") << "well-formed UTF-8 stays";
    EXPECT_EQ(safe("caf\xe9"), "caf\\xE9") << "a Latin-1 byte is not UTF-8";
    EXPECT_EQ(safe("\xc3"), "\\xC3") << "a sequence cut short";
    EXPECT_EQ(safe("\xc0\xaf"), "\\xC0\\xAF") << "an overlong form";
    EXPECT_EQ(safe("\xed\xa0\x80"), "\\xED\\xA0\\x80") << "a surrogate";
    EXPECT_EQ(safe("\xc2\x9b"), "\\xC2\\x9B") << "a C1 control, which a terminal may obey";
}

TEST(SongTitle, LineFromTheHeader) {
    const std::filesystem::path path = std::filesystem::path(testing::TempDir()) / "title.xm";
    XmModule module;
    module.name = std::string("Tune\x1b[31m\0junk", 14);
    module.patterns = {pattern({}, 8)};
    std::vector<uint8_t> bytes = writeXm(module);
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    EXPECT_EQ(songTitleLine(2, 5, path.c_str()),
              "[2/5] " + path.string() + ": \"Tune\\x1B[31m\" (songbox xm_writer)");
    EXPECT_EQ(songTitleLine(1, 1, "/nonexistent\n.xm"), "[1/1] /nonexistent\\x0A.xm: \"\"");
}

}  // namespace
