// songbox-pack as a program: what it refuses (exit 1, one line on stderr,
// any existing output as it was and nothing left beside it), the forms it
// packs in and their defaults, the same bytes for the same song, the size and
// the parts told against the compo limit, and a packed Linux player that
// plays its song, compressed or not.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "tests/pack/pack_test_support.h"
#include "tools/pack/elf_pack.h"
#include "tools/pack/pe_pack.h"
#include "tools/pack/player_templates.h"

namespace {

using namespace packtest;

// The limit is inclusive: a player of exactly this size still fits.
constexpr uint64_t compoLimitBytes = 32768;
constexpr int exitUsage = 2;

// The options of each plain form (the song compressed or as it is) of each
// kind of player, as the library makes it.
struct Form {
    // Ends in a space, since the song's path is appended directly to it.
    const char* options;
    PackTarget target;
    bool songCompressed;
};
const Form forms[] = {
    {"--compress song ", PackTarget::windowsPe, true},
    {"--compress none ", PackTarget::windowsPe, false},
    {"--linux ", PackTarget::linuxElf, true},
    {"--linux --compress none ", PackTarget::linuxElf, false},
};

// Bare names in a set, so two listings compare equal whatever order the directory gives them in.
std::set<fs::path> filesIn(const fs::path& directory) {
    std::set<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) files.insert(entry.path().filename());
    return files;
}

CommandRun pack(const std::string& arguments, const fs::path& scratch) {
    return runCommand(shellQuoted(packProgram()) + " " + arguments, scratch);
}

// Each case runs in each form with a fresh directory. The test puts the song and any earlier
// output in place, lists the directory, runs the packer, then compares the exit status, both
// streams, the listing and the output's bytes.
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
             // In the XM layout 64 bytes take in the signature, the version and the header size
             // but stop before the channel count at offset 68. The file is therefore still known
             // as a module, and the missing count reads as zero.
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
    for (const Form& form : forms) {
        const std::string target = form.options;
        for (const Case& c : cases) {
            SCOPED_TRACE(target + c.what);
            ScratchDirectory directory;
            const std::vector<uint8_t> song = c.song();
            if (!song.empty()) writeFile(directory.path / "song.xm", song);
            const fs::path output = directory.path / c.output;
            // Asked before the known content is written. In a fresh directory the output can exist
            // by now only if it names the song, by either path.
            const bool outputIsSong = fs::exists(output);
            // The song must not be overwritten with the known content, and a missing parent
            // directory has to stay missing for its case to mean anything.
            if (!outputIsSong && fs::exists(output.parent_path())) writeFile(output, knownContent);
            // Taken after the setup, so a temporary file left by the packer would show as a
            // difference.
            const std::set<fs::path> before = filesIn(directory.path);

            // Run from inside the directory, so the messages name the relative paths just as the
            // cases spell them.
            const CommandRun run = runCommand("cd " + shellQuoted(directory.path) + " && " + shellQuoted(packProgram()) +
                                                  " " + target + "song.xm -o " + c.output,
                                              directory.path);
            EXPECT_EQ(run.status, 1);
            EXPECT_EQ(run.output, "");
            EXPECT_EQ(run.errors, std::string("songbox-pack: ") + c.problem + "\n");
            EXPECT_EQ(filesIn(directory.path), before) << "nothing left behind";
            if (outputIsSong) {
                // Where the output is the song, it is the song's own bytes that must have
                // survived.
                EXPECT_EQ(readFile(output), song);
            } else if (fs::exists(output.parent_path())) {
                EXPECT_EQ(readFile(output), std::vector<uint8_t>(knownContent.begin(), knownContent.end()));
            }
        }
    }
}

// The two outputs differ in name and directory, so a player that depended on where it is written
// would show up here as well as one that varied from run to run.
TEST(PackTool, TheSameSongGivesTheSameBytes) {
    ScratchDirectory directory;
    writeFile(directory.path / "song.xm", smallSong());
    fs::create_directory(directory.path / "elsewhere");
    for (const Form& form : forms) {
        SCOPED_TRACE(form.options);
        const fs::path first = directory.path / "first", second = directory.path / "elsewhere" / "second";
        for (const fs::path& output : {first, second})
            ASSERT_EQ(pack(form.options + shellQuoted(directory.path / "song.xm") + " -o " + shellQuoted(output),
                           directory.path).status, 0);
        const std::vector<uint8_t> bytes = readFile(first);
        // Without this, two files that could not be read would both come back empty and pass as
        // equal.
        EXPECT_FALSE(bytes.empty());
        EXPECT_EQ(readFile(second), bytes);
    }
}

// "31,744" for 31744.
std::string grouped(uint64_t value) {
    std::string digits = std::to_string(value), text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits from there on are a multiple of three. For
        // 31744, i = 2 leaves three digits, giving 31,744; i > 0 keeps 744 from becoming ,744.
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

// The part sizes widened to 64 bits, in the order the tool prints them.
struct ToldParts {
    uint64_t headers, imports, stub, code, song;
};

// The two lines of a player written: its size against the limit, then its parts.
void expectTold(const std::string& output, const fs::path& player, uint64_t size, const ToldParts& parts,
                uint64_t songBytes, bool songCompressed) {
    // A player of 31,744 bytes has 1,024 to spare, one of exactly 32,768 has 0 to spare, and one
    // of 40,000 is over by 7,232.
    const std::string verdict = size <= compoLimitBytes
                                    ? "fits in 32,768 with " + grouped(compoLimitBytes - size) + " to spare"
                                    : "over 32,768 by " + grouped(size - compoLimitBytes);
    // songBytes is the size before compression, while parts.song is what the song takes up in the
    // player. The note is printed only for a compressed song.
    const std::string song = songCompressed ? " (" + grouped(songBytes) + " bytes, compressed)" : "";
    EXPECT_EQ(output, player.string() + ": " + grouped(size) + " bytes, " + verdict + "\n" + "  headers " +
                          grouped(parts.headers) + ", imports " + grouped(parts.imports) + ", stub " +
                          grouped(parts.stub) + ", code " + grouped(parts.code) + ", song " + grouped(parts.song) +
                          song + "\n");
    EXPECT_EQ(parts.headers + parts.imports + parts.stub + parts.code + parts.song, size) << "the parts make the whole";
}

// In each form the player is the library's, with the song compressed or as it
// is; whichever side of the limit it falls, the lines say so, and tell the
// library's parts.
TEST(PackTool, EachFormPacksAndTellsAsTheLibraryDoes) {
    // One directory serves all the runs, so from the second run on the packer replaces an existing
    // player, and the comparison below also shows that nothing of the old one remains.
    ScratchDirectory directory;
    for (const NamedSong& song : {NamedSong{"small song", smallSong()}, NamedSong{"large song", largeSong()}}) {
        writeFile(directory.path / "song.xm", song.bytes);
        for (const Form& form : forms) {
            SCOPED_TRACE(form.options + song.name);
            const fs::path output = directory.path / "player";
            const CommandRun run = pack(form.options + shellQuoted(directory.path / "song.xm") + " -o " +
                                            shellQuoted(output), directory.path);
            ASSERT_EQ(run.status, 0) << run.errors;
            EXPECT_EQ(run.errors, "");

            // The library's plain packers store the song bytes as given, so compression has to
            // happen here before they are called.
            const std::vector<uint8_t> stored = form.songCompressed ? compressSong(song.bytes) : song.bytes;
            std::vector<uint8_t> expected;
            PackedParts parts;
            std::string problem;
            const std::span<const uint8_t> from = playerTemplate(form.target);
            // The expected player is built in this process from the same template, which ties the
            // tool's file and its printed figures to one library call.
            ASSERT_TRUE(form.target == PackTarget::windowsPe ? pePack(from, stored, &expected, &parts, &problem)
                                                             : elfPack(from, stored, &expected, &parts, &problem))
                << problem;
            EXPECT_EQ(readFile(output), expected);
            expectTold(run.output, output, expected.size(),
                       {parts.headers, parts.imports, parts.stub, parts.code, parts.song}, song.bytes.size(),
                       form.songCompressed);
        }
    }
}

// Without --compress, a Windows player is compressed whole and a Linux one
// has its song compressed: the same run as with the form named.
TEST(PackTool, TheDefaultFormIsAllForWindowsAndSongForLinux) {
    ScratchDirectory directory;
    writeFile(directory.path / "song.xm", smallSong());
    // Each pair is the options without --compress and the same options with the default spelled
    // out.
    for (const auto& [target, form] : {std::pair{"", "--compress all "}, std::pair{"--linux ", "--linux --compress song "}}) {
        SCOPED_TRACE(form);
        CommandRun runs[2];
        std::vector<uint8_t> players[2];
        const std::string options[2] = {target, form};
        for (int i = 0; i < 2; ++i) {
            // Both runs write to the same path because the tool prints that path, and the two
            // outputs are compared as text.
            runs[i] = pack(options[i] + shellQuoted(directory.path / "song.xm") + " -o " +
                               shellQuoted(directory.path / "player"), directory.path);
            // A run that wrote no player counts as empty bytes. Removing the file afterwards keeps
            // the first run's player from being taken for the second's.
            players[i] = fs::exists(directory.path / "player") ? readFile(directory.path / "player")
                                                               : std::vector<uint8_t>{};
            fs::remove(directory.path / "player");
        }
        EXPECT_EQ(runs[0].status, runs[1].status);
        EXPECT_EQ(runs[0].output, runs[1].output);
        EXPECT_EQ(runs[0].errors, runs[1].errors);
        EXPECT_EQ(players[0], players[1]);
    }
}

// The cases cover --linux before and after --compress, an unknown value, a known value in the
// wrong case, and an option with no value after it. Such errors exit with 2, unlike a refused
// song, which exits with 1.
TEST(PackTool, AFormThatCannotBeMadeIsAUsageError) {
    const struct {
        const char* arguments;
        const char* problem;
    } cases[] = {
        {"--linux --compress all song.xm -o player",
         "--compress all is for Windows players; a Linux one takes song or none"},
        {"--compress all --linux song.xm -o player",
         "--compress all is for Windows players; a Linux one takes song or none"},
        {"--compress zip song.xm -o player", "--compress takes all, song or none, not 'zip'"},
        {"--compress ALL song.xm -o player", "--compress takes all, song or none, not 'ALL'"},
        {"song.xm -o player --compress", "--compress needs a value"},
    };
    ScratchDirectory directory;
    writeFile(directory.path / "song.xm", smallSong());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CommandRun run = runCommand("cd " + shellQuoted(directory.path) + " && " + shellQuoted(packProgram()) +
                                              " " + c.arguments, directory.path);
        EXPECT_EQ(run.status, exitUsage);
        EXPECT_EQ(run.output, "");
        // Compares the first line with its newline. If there is no newline, npos + 1 wraps to 0
        // and the empty string fails the comparison.
        EXPECT_EQ(run.errors.substr(0, run.errors.find('\n') + 1), std::string("songbox-pack: ") + c.problem + "\n");
        // The leading newline in the search means the usage must start a line of its own after the
        // problem.
        EXPECT_NE(run.errors.find("\nusage: songbox-pack "), std::string::npos) << run.errors;
        // The arguments name a valid song, so a player here would mean that packing went ahead
        // despite the error.
        EXPECT_FALSE(fs::exists(directory.path / "player"));
    }
}

TEST(PackTool, ALinuxPlayerMayBeRunByAll) {
    ScratchDirectory directory;
    writeFile(directory.path / "song.xm", smallSong());
    const fs::path output = directory.path / "player";
    // The umask is set within the command's own shell, so the expected mode does not depend on the
    // one the tests are run under, and theirs is left as it was.
    const CommandRun run = runCommand("umask 022 && " + shellQuoted(packProgram()) + " --linux " +
                                          shellQuoted(directory.path / "song.xm") + " -o " + shellQuoted(output),
                                      directory.path);
    ASSERT_EQ(run.status, 0) << run.errors;
    struct stat status;
    ASSERT_EQ(stat(output.c_str(), &status), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits. With umask
    // 022, full permissions 0777 come out as 0755.
    EXPECT_EQ(status.st_mode & 07777, 0755u);
}

// Run from a pipe holding ESC, with ALSA's default device a card that does
// not exist: the banner, one status line, exit 0; no sound is said on stderr.
// The song compressed or as it is.
TEST(PackTool, APackedLinuxPlayerPlaysItsSong) {
    // The status line is rewritten in place: each update ends in a carriage return, and a single
    // newline follows the last. At least one update must appear, with the seconds to two decimals
    // and either TICK or four spaces after them.
    const std::regex played("Press any ESC to quit\n=+\nPlaying [^\n]*\n[^\n]*\n"
                            "(ord +\\d+ row +\\d+ seconds +\\d+\\.\\d\\d (TICK|    ) +\r)+\n");
    ScratchDirectory directory;
    // Passed through ALSA_CONFIG_PATH below, so the player reads this configuration and the result
    // does not depend on the sound hardware of the machine.
    writeFile(directory.path / "no-card.conf", std::string("pcm.!default { type hw card 97 }\n"));
    for (const NamedSong& song : {NamedSong{"small song", smallSong()}, NamedSong{"large song", largeSong()}})
    for (const char* form : {"--compress song", "--compress none"}) {
        SCOPED_TRACE(song.name + ", " + form);
        writeFile(directory.path / "song.xm", song.bytes);
        const fs::path player = directory.path / "player";
        ASSERT_EQ(pack(std::string("--linux ") + form + " " + shellQuoted(directory.path / "song.xm") + " -o " +
                           shellQuoted(player), directory.path).status, 0);
        // The shell turns \033 into the ESC byte. A pipeline's status is that of its last command,
        // so this is the player's own, or 124 from timeout if it is still running after 120
        // seconds, which fails the check below.
        const CommandRun run = runCommand("printf '\\033' | ALSA_CONFIG_PATH=" + shellQuoted(directory.path / "no-card.conf") +
                                              " timeout 120 " + shellQuoted(player),
                                          directory.path);
        EXPECT_EQ(run.status, 0) << run.errors;
        // regex_match takes the whole output, so text before the banner or after the final newline
        // fails too.
        EXPECT_TRUE(std::regex_match(run.output, played)) << run.output;
        // Standard error may be empty or hold just the one line about sound; anything more fails.
        EXPECT_TRUE(std::regex_match(run.errors, std::regex("(songbox: no sound: [^\n]*\n)?"))) << run.errors;
    }
}

}  // namespace
