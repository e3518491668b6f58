// What the songbox-pack tests share: songs built in code, files, the template
// players and their plain packers, and commands run to their end.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "tests/support/corpus.h"
#include "tools/pack/pe_image_pack.h"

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

// A packer that puts a song into a template player as it is given: elfPack, pePack.
using PlainPacker = bool (*)(std::span<const uint8_t> player, std::span<const uint8_t> song,
                             std::vector<uint8_t>* packed, PackedParts* parts, std::string* problem);

// A template player with its packer: the plain form of a system's player.
struct PlainTemplate {
    std::string name;
    std::vector<uint8_t> player;
    PlainPacker pack;
};
// The Linux template, and the Windows one as built and with no resources
// (whose song then follows what its last section holds).
std::vector<PlainTemplate> plainTemplates();
// The Windows player with its resource directory cleared.
std::vector<uint8_t> withoutResources(std::vector<uint8_t> windowsPlayer);

// What the packer says of a player it must refuse: the problem, with a
// failure added when it packs the small song into it after all, or leaves
// bytes in its output.
std::string refusalOf(PlainPacker pack, std::span<const uint8_t> player);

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
