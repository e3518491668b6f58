/*
 * Builds the songs, template players and scratch files the pack tests work on, and runs the packer
 * and its players as shell commands. The songs are one-instrument modules that differ only in
 * their sample, so their size is set by its length. Templates are copied from the built-in player
 * bytes, and the variant without resources is cut from the Windows one by clearing a directory
 * entry. Commands go through the shell with their output captured in the caller's directory, read
 * back and deleted before the result is returned.
 */
#include "tests/pack/pack_test_support.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/pack/pe_view.h"
#include "tests/support/xm_writer.h"
#include "tools/pack/elf_pack.h"
#include "tools/pack/pe_pack.h"
#include "tools/pack/player_templates.h"

namespace packtest {

namespace {

constexpr int32_t largeSampleFrames = 200000;  // 8-bit: about 200 kilobytes, beyond any template's song

// The loop covers frames 0 to 7 whatever the length, so frames must hold at least eight. A longer
// sample makes the file larger without changing the loop.
XmModule oneInstrumentModule(std::vector<int32_t> frames) {
    XmModule module;
    module.patterns = {pattern({row({"C-4 01 .. ...", "...", "...", "..."})}, 16)};
    XmInstrument instrument;
    instrument.keymap.assign(96, 0);
    instrument.samples.push_back(XmSample{.frames = std::move(frames), .loop = xmLoopForward, .loopStart = 0,
                                          .loopLength = 8});
    module.instruments = {instrument};
    return module;
}

}  // namespace

std::vector<uint8_t> smallSong() { return writeXm(oneInstrumentModule({0, 40, 80, 40, 0, -40, -80, -40})); }

std::vector<uint8_t> largeSong() {
    std::vector<int32_t> frames(largeSampleFrames);
    // The values run from -64 (i % 64 = 0) to 62 (i % 64 = 63), within the range of an 8-bit
    // sample.
    for (size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<int32_t>(i % 64) * 2 - 64;  // a saw
    return writeXm(oneInstrumentModule(std::move(frames)));
}

std::vector<NamedSong> songsToPack() {
    std::vector<NamedSong> songs = {{"small song", smallSong()}, {"large song", largeSong()}};
    for (const fs::path& module : corpusModules()) songs.push_back({module.filename().string(), readFile(module)});
    return songs;
}

std::vector<uint8_t> withoutResources(std::vector<uint8_t> windowsPlayer) {
    PeView pe = peView(std::move(windowsPlayer));
    // A directory entry is an address and then a size, four bytes each; both are zeroed. The
    // resource bytes themselves stay in their section.
    writeU32(&pe.bytes, pe.directories + 8 * resourceDirectory, 0);
    writeU32(&pe.bytes, pe.directories + 8 * resourceDirectory + 4, 0);
    return std::move(pe.bytes);
}

std::vector<PlainTemplate> plainTemplates() {
    const auto bytesOf = [](PackTarget target) {
        const std::span<const uint8_t> player = playerTemplate(target);
        return std::vector<uint8_t>(player.begin(), player.end());
    };
    return {{"the Linux template", bytesOf(PackTarget::linuxElf), elfPack},
            {"the Windows template", bytesOf(PackTarget::windowsPe), pePack},
            {"the Windows template without resources", withoutResources(bytesOf(PackTarget::windowsPe)), pePack}};
}

std::string refusalOf(PlainPacker pack, std::span<const uint8_t> player) {
    // Starts with one byte, so the check for empty output holds only if the packer clears it
    // itself.
    std::vector<uint8_t> packed = {1};
    PackedParts parts;
    std::string problem;
    EXPECT_FALSE(pack(player, smallSong(), &packed, &parts, &problem)) << "packed after all";
    EXPECT_TRUE(packed.empty()) << "bytes left in the output";
    return problem;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened reads as empty, so callers that must tell the two apart check
    // for it first.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

ScratchDirectory::ScratchDirectory() {
    static std::atomic<int> made{0};
    path = fs::path(testing::TempDir()) /
           ("songbox-pack-test-" + std::to_string(getpid()) + "-" + std::to_string(made++));
    // A process id can come round again, so whatever an earlier run left under this name is
    // removed first.
    fs::remove_all(path);
    fs::create_directories(path);
}

ScratchDirectory::~ScratchDirectory() { fs::remove_all(path); }

std::string shellQuoted(const fs::path& path) {
    std::string quoted = "'";
    // A quote inside the path closes the string, adds an escaped quote and opens it again: a'b
    // becomes 'a'\''b'.
    for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

CommandRun runCommand(const std::string& command, const fs::path& scratch) {
    const fs::path out = scratch / "command.out";
    const fs::path err = scratch / "command.err";
    // The parentheses make the redirections cover the whole command, lists and pipes included, and
    // open the capture files before any cd inside it.
    const std::string full = "(" + command + ") </dev/null >" + shellQuoted(out) + " 2>" + shellQuoted(err);
    const int status = std::system(full.c_str());
    const std::vector<uint8_t> output = readFile(out), errors = readFile(err);
    // Removed before returning, so tests that list the directory do not see them.
    fs::remove(out);
    fs::remove(err);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, std::string(output.begin(), output.end()),
            std::string(errors.begin(), errors.end())};
}

std::string packProgram() { return std::string(SONGBOX_BUILD_DIR) + "/songbox-pack"; }

}  // namespace packtest
