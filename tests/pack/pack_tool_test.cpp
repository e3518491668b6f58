// songbox-pack as a program: what it refuses (exit 1, one line on stderr,
// any existing output as it was and nothing left beside it), the same bytes
// for the same song, the size told against the compo limit, and a packed
// Linux player that plays its song.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "tests/pack/pack_test_support.h"

namespace {

using namespace packtest;

constexpr uint64_t compoLimitBytes = 32768;
const char* const targets[] = {"", "--linux "};  // the option for each kind of player

std::set<fs::path> filesIn(const fs::path& directory) {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) files.insert(entry.path().filename());
    return files;
}

CommandRun pack(const std::string& arguments, const fs::path& scratch) {
    return runCommand(shellQuoted(packProgram()) + " " + arguments, scratch);
}

TEST(PackTool, RefusalsLeaveTheOutputAsItWas) {
    struct Case {
        const char* what;
        std::function<std::vector<uint8_t>()> song;  // written as song.xm, unless empty
        const char* output;                          // relative to the directory
        const char* problem;                         // the message after "songbox-pack: "
    };
    const Case cases[] = {
        {"not a module", [] { return std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'}; }, "player",
         "'song.xm': not an XM module"},
        // Cut later, a module loads with the rest read as zeros, as the player loads it.
        {"a module cut within its header",
         [] {
             std::vector<uint8_t> song = smallSong();
             song.resize(64);
             return song;
         },
         "player", "'song.xm': refused by a limit: no channels"},
        {"a missing song", [] { return std::vector<uint8_t>{}; }, "player",
         "'song.xm': cannot open: No such file or directory"},
        {"the output is the song", smallSong, "song.xm", "'song.xm': the output would replace the song"},
        {"the output is the song by another path", smallSong, "./song.xm",
         "'./song.xm': the output would replace the song"},
        {"an output in a missing directory", smallSong, "missing/player",
         "cannot write 'missing/player': No such file or directory"},
    };
    const std::string knownContent = "the output before the run\n";
    for (const char* target : targets) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(target) + c.what);
            ScratchDirectory directory;
            const std::vector<uint8_t> song = c.song();
            if (!song.empty()) writeFile(directory.path / "song.xm", song);
            const fs::path output = directory.path / c.output;
            const bool outputIsSong = fs::exists(output);
            if (!outputIsSong && fs::exists(output.parent_path())) writeFile(output, knownContent);
            const std::set<fs::path> before = filesIn(directory.path);

            const CommandRun run = runCommand("cd " + shellQuoted(directory.path) + " && " + shellQuoted(packProgram()) +
                                                  " " + target + "song.xm -o " + c.output,
                                              directory.path);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, std::string("songbox-pack: ") + c.problem + "\n");
            EXPECT_EQ(filesIn(directory.path), before) << "nothing left behind";
            if (outputIsSong) {
                EXPECT_EQ(readFile(output), song);
            } else if (fs::exists(output.parent_path())) {
                EXPECT_EQ(readFile(output), std::vector<uint8_t>(knownContent.begin(), knownContent.end()));
            }
        }
    }
}

TEST(PackTool, TheSameSongGivesTheSameBytes) {
    ScratchDirectory directory;
    writeFile(directory.path / "song.xm", smallSong());
    fs::create_directory(directory.path / "elsewhere");
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const fs::path first = directory.path / "first", second = directory.path / "elsewhere" / "second";
        for (const fs::path& output : {first, second})
            ASSERT_EQ(pack(target + shellQuoted(directory.path / "song.xm") + " -o " + shellQuoted(output),
                           directory.path).status, 0);
        const std::vector<uint8_t> bytes = readFile(first);
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(readFile(second), bytes);
    }
}

// "31,744" for 31744.
std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// Whichever side of the limit the player falls, the line says so.
TEST(PackTool, TheSizeIsToldAgainstTheCompoLimit) {
    ScratchDirectory directory;
    writeFile(directory.path / "song.xm", smallSong());
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        const fs::path output = directory.path / "player";
        const CommandRun run =
            pack(target + shellQuoted(directory.path / "song.xm") + " -o " + shellQuoted(output), directory.path);
        ASSERT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        const uint64_t size = fs::file_size(output);
        const std::string told = output.string() + ": " + grouped(size) + " bytes";
        if (size <= compoLimitBytes)
            EXPECT_EQ(run.output, told + ", fits in 32768\n");
        else
            EXPECT_EQ(run.output, told + ": over the 32768-byte compo limit by " + grouped(size - compoLimitBytes) +
                                      " bytes\n");
    }
}

TEST(PackTool, ALinuxPlayerMayBeRunByAll) {
    ScratchDirectory directory;
    writeFile(directory.path / "song.xm", smallSong());
    const fs::path output = directory.path / "player";
    const CommandRun run = runCommand("umask 022 && " + shellQuoted(packProgram()) + " --linux " +
                                          shellQuoted(directory.path / "song.xm") + " -o " + shellQuoted(output),
                                      directory.path);
    ASSERT_EQ(run.status, 0) << run.errors;
    struct stat status;
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// Run from a pipe holding ESC, with ALSA's default device a card that does
// not exist: the banner, one status line, exit 0; no sound is said on stderr.
TEST(PackTool, APackedLinuxPlayerPlaysItsSong) {
    const std::regex played("Press any ESC to quit\n=+\nPlaying [^\n]*\n[^\n]*\n"
                            "(ord +\\d+ row +\\d+ seconds +\\d+\\.\\d\\d (TICK|    ) +\r)+\n");
    ScratchDirectory directory;
    writeFile(directory.path / "no-card.conf", std::string("pcm.!default { type hw card 97 }\n"));
    for (const NamedSong& song : {NamedSong{"small song", smallSong()}, NamedSong{"large song", largeSong()}}) {
        SCOPED_TRACE(song.name);
        writeFile(directory.path / "song.xm", song.bytes);
        const fs::path player = directory.path / "player";
        ASSERT_EQ(pack("--linux " + shellQuoted(directory.path / "song.xm") + " -o " + shellQuoted(player),
                       directory.path).status, 0);
        const CommandRun run = runCommand("printf '\\033' | ALSA_CONFIG_PATH=" + shellQuoted(directory.path / "no-card.conf") +
                                              " timeout 120 " + shellQuoted(player),
                                          directory.path);
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_TRUE(std::regex_match(run.output, played)) << run.output;
        EXPECT_TRUE(std::regex_match(run.errors, std::regex("(songbox: no sound: [^\n]*\n)?"))) << run.errors;
    }
}

}  // namespace
