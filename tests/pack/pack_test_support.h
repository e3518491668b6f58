// What the songbox-pack tests share: songs built in code, files, the template
// players, and commands run to their end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/corpus.h"

namespace packtest {

namespace fs = std::filesystem;

// A song of a few hundred bytes, well below the template's own.
std::vector<uint8_t> smallSong();
// A song with a long sample, well above the template's own.
std::vector<uint8_t> largeSong();

struct NamedSong {
    std::string name;
    std::vector<uint8_t> bytes;
};
// The small and the large song, and the modules of the corpus (none without it).
std::vector<NamedSong> songsToPack();

std::vector<uint8_t> readFile(const fs::path& path);
void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes);
void writeFile(const fs::path& path, const std::string& text);

// A directory of its own for the calling test, removed with the object.
struct ScratchDirectory {
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    fs::path path;
};

struct CommandRun {
    int status;  // the exit status; -1 when it did not exit
    std::string output;
    std::string errors;
};
// Runs a shell command with no input, capturing both streams in files of the directory.
CommandRun runCommand(const std::string& command, const fs::path& scratch);

// The path in single quotes for the shell.
std::string shellQuoted(const fs::path& path);

// build/songbox-pack.
std::string packProgram();

}  // namespace packtest
