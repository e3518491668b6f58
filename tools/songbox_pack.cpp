// songbox-pack [--linux] [--compress FORM] SONG.xm -o PLAYER: makes a player
// of any XM module without a compiler. It carries a ready-built songbox for
// Windows and one for Linux (the templates) and writes a copy of one with the
// song in it, in place of the template's own song if it has one.
//
// The forms (FORM): all compresses the Windows player whole, its code and
// data with the song, behind a start-up stub that unpacks them (the default
// for Windows); song stores the song compressed, which the player unpacks
// into memory at start, and nothing else (the default for Linux, and the
// only compressed form there); none stores the song as it is.
//
// The song must load as the player will load it; the output must not be the
// song itself. The player is written under a temporary name beside the output
// and renamed at the end, so a failure leaves any existing output as it was.
// Two lines on stdout then give the player's size against the 32-kilobyte
// limit of executable-music compos (with the bytes to spare, or over it: the
// player is still written) and where its bytes go: headers, imports, stub,
// code and song.
//
// Exit status: 0 the player was written; 1 the song does not load, the
// output is the song, the template cannot take the song, or the output cannot
// be written, each told in one line on stderr; 2 for arguments that are not
// usable (with the usage on stderr). The same song gives the same bytes.
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "compress/compress.h"
#include "module/file_bytes.h"
#include "module/loader.h"
#include "platform/files.h"
#include "tools/pack/elf_pack.h"
#include "tools/pack/pe_image_pack.h"
#include "tools/pack/pe_pack.h"
#include "tools/pack/player_templates.h"
#include "tools/support/arguments.h"
#include "tools/support/load_explained.h"
#include "tools/support/partial_file.h"

namespace {

constexpr const char* toolName = "songbox-pack";
constexpr const char* usageLine = "usage: songbox-pack [--linux] [--compress FORM] SONG.xm -o PLAYER";
constexpr const char* helpText =
    "Makes a player of an XM module: songbox with that song in it, for Windows\n"
    "or, with --linux, for Linux.\n"
    "  -o PLAYER        the player to write (PLAYER.exe for Windows)\n"
    "  --linux          a Linux player instead of a Windows one\n"
    "  --compress FORM  what is stored compressed:\n"
    "                   all   the whole Windows player, unpacked at start by a\n"
    "                         stub (the default for Windows)\n"
    "                   song  the song alone, unpacked into memory at start,\n"
    "                         nothing else (the default for Linux)\n"
    "                   none  nothing\n"
    "  --help           this text\n"
    "  --version        the version\n";
constexpr ToolUsage usage{toolName, usageLine, helpText, UsageTold::withHelp};
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;
constexpr uint64_t compoLimitBytes = 32768;  // executable-music compos: 32 kilobytes, the whole program

enum class PackForm { byDefault, all, song, none };

struct Options {
    const char* song = nullptr;
    const char* output = nullptr;
    PackTarget target = PackTarget::windowsPe;
    PackForm form = PackForm::byDefault;
};

int fail(const std::string& problem) {
    std::fprintf(stderr, "%s: %s\n", toolName, problem.c_str());
    return exitFailure;
}

std::string quoted(const char* path) { return std::string("'") + path + "'"; }

// ---- arguments -------------------------------------------------------------

bool parseForm(std::string_view name, PackForm* form) {
    const struct {
        std::string_view name;
        PackForm form;
    } forms[] = {{"all", PackForm::all}, {"song", PackForm::song}, {"none", PackForm::none}};
    for (const auto& known : forms) {
        if (name != known.name) continue;
        *form = known.form;
        return true;
    }
    return false;
}

// argumentsUsable, or the exit status with the help, the version or the
// problem told.
int parseArguments(int argc, char** argv, Options* options) {
    const ToolOption toolOptions[] = {
        {"-o", true, [&](const char* value) { options->output = value; return std::string(); }},
        {"--linux", false,
         [&](const char*) {
             options->target = PackTarget::linuxElf;
             return std::string();
         }},
        {"--compress", true,
         [&](const char* value) {
             return parseForm(value, &options->form) ? std::string()
                                                     : "--compress takes all, song or none, not " + quoted(value);
         }},
    };
    const auto takeSong = [&](const char* path) {
        if (options->song) return "one song at a time: " + quoted(options->song) + " and " + quoted(path);
        options->song = path;
        return std::string();
    };
    if (int status = argumentsRead(argc, argv, usage, toolOptions, takeSong); status != argumentsUsable) return status;
    if (!options->song) return argumentsFail(usage, "no song given");
    if (!options->output) return argumentsFail(usage, "no output given (-o PLAYER)");
    const bool forLinux = options->target == PackTarget::linuxElf;
    if (forLinux && options->form == PackForm::all)
        return argumentsFail(usage, "--compress all is for Windows players; a Linux one takes song or none");
    if (options->form == PackForm::byDefault) options->form = forLinux ? PackForm::song : PackForm::all;
    return argumentsUsable;
}

// ---- files -----------------------------------------------------------------

// Writes the player under a temporary name, then gives it the output's name;
// false with the problem told, and nothing left behind, when that fails.
bool writePlayer(const char* path, const std::vector<uint8_t>& player) {
    PartialFile out;
    const int descriptor = partialFileOpen(&out, path, FileUse::program);
    std::FILE* file = descriptor >= 0 ? fdopen(descriptor, "wb") : nullptr;
    bool written = file && std::fwrite(player.data(), 1, player.size(), file) == player.size();
    int error = errno;
    if (!file && descriptor >= 0) close(descriptor);
    if (file && std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && !partialFileCommit(&out)) {
        written = false;
        error = errno;
    }
    if (written) return true;
    partialFileDiscard(&out);
    fail("cannot write " + quoted(path) + ": " + std::strerror(error));
    return false;
}

// ---- the report ------------------------------------------------------------

// 31744 as "31,744".
std::string groupedThousands(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string grouped;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
        grouped += digits[i];
    }
    return grouped;
}

// Two lines: the size against the compo limit, and the parts it is made of.
void report(const char* path, uint64_t songBytes, bool songCompressed, const PackedParts& parts,
            uint64_t bytes) {
    const std::string limit = groupedThousands(compoLimitBytes);
    const std::string verdict = bytes <= compoLimitBytes
                                    ? "fits in " + limit + " with " + groupedThousands(compoLimitBytes - bytes) +
                                          " to spare"
                                    : "over " + limit + " by " + groupedThousands(bytes - compoLimitBytes);
    std::printf("%s: %s bytes, %s\n", path, groupedThousands(bytes).c_str(), verdict.c_str());
    const std::string song = songCompressed ? " (" + groupedThousands(songBytes) + " bytes, compressed)" : "";
    std::printf("  headers %s, imports %s, stub %s, code %s, song %s%s\n", groupedThousands(parts.headers).c_str(),
                groupedThousands(parts.imports).c_str(), groupedThousands(parts.stub).c_str(),
                groupedThousands(parts.code).c_str(), groupedThousands(parts.song).c_str(), song.c_str());
}

// ---- packing ---------------------------------------------------------------

// The player in the form asked for; false with the problem told in full.
bool packPlayer(const Options& options, const std::vector<uint8_t>& song, std::vector<uint8_t>* player,
                PackedParts* parts, std::string* problem) {
    const bool windows = options.target == PackTarget::windowsPe;
    std::string why;
    if (options.form == PackForm::all) {
        if (peImagePack(song, player, parts, &why)) return true;
        *problem = "the Windows player cannot be compressed whole: " + why;
        return false;
    }
    const std::vector<uint8_t> stored = options.form == PackForm::song ? compressSong(song) : song;
    const std::span<const uint8_t> from = playerTemplate(options.target);
    if (windows ? pePack(from, stored, player, parts, &why) : elfPack(from, stored, player, parts, &why)) return true;
    *problem = std::string("the ") + (windows ? "Windows" : "Linux") + " template player cannot take the song: " + why;
    return false;
}

int pack(const Options& options) {
    if (std::strcmp(options.song, options.output) == 0 || fileSameAs(options.song, options.output))
        return fail(quoted(options.output) + ": the output would replace the song");
    // The bytes checked are the bytes packed: the file is read once.
    FileBytes file{};
    SongLoadFailure failure{};
    if (!fileBytesRead(options.song, &file, &failure)) return fail(quoted(options.song) + ": " + songLoadReason(failure));
    const std::vector<uint8_t> song(file.data, file.data + file.size);
    fileBytesFree(&file);
    Song* loaded = songLoadBytes(song.data(), song.size(), nullptr, &failure);
    if (!loaded) return fail(quoted(options.song) + ": " + songLoadReason(failure));
    songRelease(loaded);

    std::vector<uint8_t> player;
    PackedParts parts;
    std::string problem;
    if (!packPlayer(options, song, &player, &parts, &problem)) return fail(problem);
    if (!writePlayer(options.output, player)) return exitFailure;
    report(options.output, song.size(), options.form != PackForm::none, parts, player.size());
    return exitSuccess;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = parseArguments(argc, argv, &options); status != argumentsUsable) return status;
    partialFilesRemovedOnStop();
    return pack(options);
}
