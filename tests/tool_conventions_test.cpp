// The conventions every songbox tool follows (tools/support/arguments.h):
// --help prints the usage on stdout, --version one line, both exiting 0; an
// unknown option or a missing value prints the usage on stderr and exits 2;
// "--" ends the options.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

namespace fs = std::filesystem;

struct ToolRun {
    int status;
    std::string output;
    std::string errors;
};

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

ToolRun runTool(const std::string& tool, const std::string& arguments) {
    const fs::path dir = fs::path(testing::TempDir());
    // Each test runs as a process of its own, maybe beside the others.
    const std::string stem = "tool-conventions-" + std::to_string(getpid());
    const fs::path out = dir / (stem + ".out");
    const fs::path err = dir / (stem + ".err");
    const std::string command = std::string(SONGBOX_BUILD_DIR) + "/" + tool + " " + arguments + " </dev/null >'" +
                                out.string() + "' 2>'" + err.string() + "'";
    const int status = std::system(command.c_str());
    ToolRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(out), readFile(err)};
    fs::remove(out);
    fs::remove(err);
    return run;
}

const char* const tools[] = {
    "songbox-info", "songbox-render", "songbox-play",
#ifdef SONGBOX_PACK_BUILT  // only where its template players are
    "songbox-pack",
#endif
};

TEST(ToolConventions, HelpAndVersion) {
    std::string firstVersion;
    for (const char* tool : tools) {
        SCOPED_TRACE(tool);
        const ToolRun help = runTool(tool, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_EQ(help.output.rfind(std::string("usage: ") + tool + " ", 0), 0u) << help.output;
        EXPECT_EQ(help.errors, "");

        const ToolRun version = runTool(tool, "--version");
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.errors, "");
        std::smatch match;
        ASSERT_TRUE(std::regex_match(version.output, match, std::regex(std::string(tool) + " (\\d+\\.\\d+\\.\\d+)\n")))
            << version.output;
        if (firstVersion.empty()) firstVersion = match[1];
        EXPECT_EQ(match[1], firstVersion) << "one version for all tools";
    }
}

// A tool run with its arguments, as the shell reads them.
struct ToolArguments {
    const char* tool;
    const char* arguments;
};

TEST(ToolConventions, UnusableArgumentsGiveTheUsageOnStandardError) {
    const ToolArguments cases[] = {
        {"songbox-info", "--loud x.xm"},
        {"songbox-info", ""},
        {"songbox-render", "x.xm -o out.wav --loud"},
        {"songbox-render", "x.xm -o"},
        {"songbox-render", "x.xm -o out.wav --seconds"},
        {"songbox-play", "--loud x.xm"},
        {"songbox-play", ""},
        {"songbox-play", "--rate 7999 x.xm"},
        {"songbox-play", "--rate 48k x.xm"},
        {"songbox-play", "x.xm --rate"},
        {"songbox-play", "--view --no-view"},
#ifdef SONGBOX_PACK_BUILT
        {"songbox-pack", "x.xm -o player --loud"},
        {"songbox-pack", "x.xm -o"},
        {"songbox-pack", "x.xm"},
        {"songbox-pack", "-o player"},
        {"songbox-pack", "x.xm y.xm -o player"},
        {"songbox-pack", "x.xm -o player --compress"},
        {"songbox-pack", "x.xm -o player --compress lzma"},
        {"songbox-pack", "--linux --compress all x.xm -o player"},
#endif
    };
    for (const ToolArguments& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const ToolRun run = runTool(c.tool, c.arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.output, "");
        EXPECT_NE(run.errors.find(std::string("usage: ") + c.tool + " "), std::string::npos) << run.errors;
    }
}

// "--" ends the options: what follows is a file even when it begins with
// "-", so the tool goes on to load it, and says it cannot, as every tool
// says it (tools/support/load_explained.h).
TEST(ToolConventions, AfterTwoDashesEveryArgumentIsAFile) {
    const ToolArguments cases[] = {
        {"songbox-info", "-- -no-such-song.xm"},
        {"songbox-render", "-o out.wav -- -no-such-song.xm"},
        {"songbox-play", "-- -no-such-song.xm"},
#ifdef SONGBOX_PACK_BUILT
        {"songbox-pack", "-o player -- -no-such-song.xm"},
#endif
    };
    for (const ToolArguments& c : cases) {
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
        const ToolRun run = runTool(c.tool, c.arguments);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors.rfind(std::string(c.tool) + ": '-no-such-song.xm': cannot open: ", 0), 0u) << run.errors;
    }
}

std::string commandOutput(const std::string& command) {
    std::string output;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return output;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// Only the programs that play link the sound library: the others neither
// need it nor pay for loading it at every start (they are static programs,
// but in the sanitizer builds).
TEST(ToolConventions, OnlyTheProgramsThatPlayLinkTheSoundLibrary) {
    struct Case {
        const char* program;
        bool plays;
    };
    for (const Case c : {Case{"songbox", true}, Case{"songbox-play", true}, Case{"songbox-render", false},
                         Case{"songbox-info", false}}) {
        SCOPED_TRACE(c.program);
        const std::string dynamic = commandOutput(std::string("readelf -d '") + SONGBOX_BUILD_DIR + "/" +
                                                  c.program + "' 2>&1");
        ASSERT_EQ(dynamic.find("Error"), std::string::npos) << dynamic;
        EXPECT_EQ(dynamic.find("libasound") != std::string::npos, c.plays) << dynamic;
    }
}

}  // namespace
