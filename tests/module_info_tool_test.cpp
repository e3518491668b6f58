// songbox-info end to end: what it prints for a small module through the
// public calls, its messages for files it cannot use, and that it prints
// every corpus module.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/xm_writer.h"

namespace {

namespace fs = std::filesystem;

// Runs the built songbox-info program through a shell and compares its exit code and printed text
// with what the tests expect. Modules are written to the temporary directory by writeTemporary,
// then runInfo starts the tool on them and collects stdout and stderr through one pipe. The exit
// code is 0 when every file was described, 1 when a file could not be used and 2 when no file was
// named. An exitCode of -1 means that the tool could not be started or did not end normally.
struct RunResult {
    int exitCode;
    std::string output;  // stdout, then stderr
};

// The arguments pass through the shell as they are, so a caller must quote a path that may contain
// blanks.
RunResult runInfo(const std::string& arguments) {
    const std::string command = std::string(SONGBOX_BUILD_DIR) + "/songbox-info " + arguments + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    RunResult result{-1, {}};
    if (!pipe) return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
    // pclose waits for the process and returns a wait status, not the exit code; the code has to
    // be taken out of it, and exists only if the process ended by itself.
    const int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The stream closes when the function returns, so the bytes are on disk before the caller starts
// the tool. A file of the same name is overwritten.
std::string writeTemporary(const std::string& name, const std::vector<uint8_t>& bytes) {
    const fs::path path = fs::path(testing::TempDir()) / name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path.string();
}

TEST(SongboxInfo, PrintsTheLoadedModel) {
    XmModule module;
    // The trailing blanks are expected to be gone in the output, unlike in the loaded song, which
    // keeps them.
    module.name = "Info tune   ";
    module.trackerName = "Tracker\x1b[2J";  // a control byte is not passed to the terminal
    module.channels = 6;
    // Names two different patterns out of three, which separates the stored count from the used
    // one in the output.
    module.orders = {0, 1, 0};
    module.restartPosition = 1;
    module.flags = 0;
    module.speed = 4;
    module.bpm = 130;
    module.patterns = {pattern({}, 32), pattern({}, 16), pattern({}, 8)};
    XmInstrument instrument;
    instrument.name = "Lead";
    // The tool must report 200 frames, although at 16 bits the data takes 400 bytes.
    instrument.samples.push_back(XmSample{.frames = std::vector<int32_t>(200, 0), .sixteenBit = true,
                                          .loop = xmLoopPingPong, .loopStart = 20, .loopLength = 100,
                                          .volume = 48, .finetune = -8, .pan = 96, .relativeNote = 12,
                                          .name = "saw"});
    XmInstrument empty;
    empty.name = "";
    module.instruments = {instrument, empty};
    const RunResult result = runInfo(writeTemporary("info.xm", writeXm(module)));
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const char* expected[] = {
        "name: \"Info tune\"\n",
        "tracker: \"Tracker.[2J\"\n",
        "channels: 6\n",
        "song length: 3, restart position: 1\n",
        "frequency table: Amiga\n",
        "speed: 4 ticks per row, tempo: 130 bpm\n",
        "orders:   0   1   0\n",
        "patterns: 3 (2 named by the orders)\n",
        "  pattern   0: 32 rows\n",
        "  pattern   1: 16 rows\n",
        "  pattern   2: 8 rows\n",
        "instruments: 2\n",
        "  instrument   1: \"Lead\", 1 sample\n",
        ("    sample  0: \"saw\", 200 frames, ping-pong loop start 20 length 100, volume 48, finetune -8, "
         "relative note 12, panning 96\n"),
        "  instrument   2: \"\", 0 samples\n",
    };
    // Looks for each line on its own, so neither the order of the lines nor any additional output
    // is checked. A failure prints the whole text.
    for (const char* line : expected) EXPECT_NE(result.output.find(line), std::string::npos) << line << result.output;
}

TEST(SongboxInfo, ExplainsWhatItCannotUse) {
    const RunResult usage = runInfo("");
    EXPECT_EQ(usage.exitCode, 2);
    // Finding the text at position 0 means the output starts with it; more help may follow.
    EXPECT_EQ(usage.output.rfind("songbox-info: no module given\nusage: songbox-info FILE.xm [FILE.xm ...]\n", 0), 0u)
        << usage.output;

    const RunResult missing = runInfo("/nonexistent/x.xm");
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.output, "songbox-info: '/nonexistent/x.xm': cannot open: No such file or directory\n");

    const std::string directory = testing::TempDir();
    // Quoted, as the temporary directory's path may contain characters the shell would split on.
    const RunResult unreadable = runInfo("'" + directory + "'");
    EXPECT_EQ(unreadable.exitCode, 1);
    EXPECT_EQ(unreadable.output, "songbox-info: '" + directory + "': cannot read: Is a directory\n");

    const std::string text = writeTemporary("not-a-module.xm", {'h', 'e', 'l', 'l', 'o'});
    const RunResult notModule = runInfo(text);
    EXPECT_EQ(notModule.exitCode, 1);
    EXPECT_EQ(notModule.output, "songbox-info: '" + text + "': not an XM module\n");

    XmModule wide;
    // One channel over the limit, in a module that is otherwise valid, so the message must name
    // the limit and not call the file unreadable.
    wide.channels = 33;
    wide.patterns = {pattern({}, 8)};
    const std::string tooWide = writeTemporary("too-wide.xm", writeXm(wide));
    const RunResult refused = runInfo(tooWide);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.output, "songbox-info: '" + tooWide + "': refused by a limit: more than 32 channels\n");
}

// Each file in turn, a blank line between two descriptions; a file that does
// not load is told in its place and the others are still described.
TEST(SongboxInfo, DescribesSeveralFilesInTurn) {
    XmModule module;
    module.channels = 2;
    module.patterns = {pattern({}, 8)};
    const std::string first = writeTemporary("first.xm", writeXm(module));
    module.channels = 3;
    const std::string second = writeTemporary("second.xm", writeXm(module));
    // The single runs supply the expected text, so this test checks how descriptions are joined
    // and does not depend on their wording.
    const RunResult one = runInfo(first);
    const RunResult two = runInfo(second);
    ASSERT_EQ(one.exitCode, 0) << one.output;
    ASSERT_EQ(two.exitCode, 0) << two.output;

    const RunResult both = runInfo(first + " " + second);
    EXPECT_EQ(both.exitCode, 0);
    EXPECT_EQ(both.output, one.output + "\n" + two.output);

    const RunResult withMissing = runInfo(first + " /nonexistent/x.xm " + second);
    EXPECT_EQ(withMissing.exitCode, 1);
    // The message stands where the description would have been, with no blank line before it and
    // one after. Both streams share the pipe, and stdout is normally buffered there, so the tool
    // has to flush it before it writes to stderr to keep this order.
    EXPECT_EQ(withMissing.output, one.output +
                                      "songbox-info: '/nonexistent/x.xm': cannot open: No such file or directory\n" +
                                      "\n" + two.output);
}

TEST(SongboxInfo, PrintsEveryCorpusModule) {
    const fs::path corpus = fs::path(SONGBOX_SHARED_DIR) / "corpus";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no module corpus at " << corpus;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        // Other files may lie in the corpus directory; they are passed over.
        if (entry.path().extension() != ".xm") continue;
        const RunResult result = runInfo("'" + entry.path().string() + "'");
        // Does not stop the test, so one run reports every module that fails.
        EXPECT_EQ(result.exitCode, 0) << entry.path() << "\n" << result.output;
        // This line is printed even for a module without instruments, and it comes after the
        // patterns, so finding it shows that the output got that far.
        EXPECT_NE(result.output.find("instruments: "), std::string::npos) << entry.path();
    }
}

}  // namespace
