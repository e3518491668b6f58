// songbox-info FILE.xm [FILE.xm ...]: prints what the library's public calls
// read from each module in turn: the names, the song's header
// values, the order list, each pattern's rows and each instrument's samples.
// A blank line separates two descriptions; a file that does not load is told
// on stderr, in the words every tool uses (tools/support/load_explained.h),
// and the others are still described. Exit status: 0, 1 when a file did not
// load, 2 for arguments that are not usable.
#include <songbox/songbox.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "module/file_bytes.h"
#include "tools/support/arguments.h"
#include "tools/support/load_explained.h"

namespace {

constexpr const char* toolName = "songbox-info";
constexpr const char* usageLine = "usage: songbox-info FILE.xm [FILE.xm ...]";
constexpr const char* helpText =
    "Prints what the library reads from each XM module: names, header values,\n"
    "the order list, pattern sizes, instruments with their samples.\n"
    "  --help     this text\n"
    "  --version  the version\n";
constexpr ToolUsage usage{toolName, usageLine, helpText, UsageTold::withHelp};
constexpr int failureExitCode = 1;
constexpr int ordersPerLine = 16;
constexpr char unprintableStandIn = '.';  // for control bytes in a name
constexpr unsigned char firstPrintable = 0x20;
constexpr unsigned char deleteByte = 0x7F;

// A name as it is, but for control bytes, which would act on a terminal.
std::string printable(const char* name) {
    std::string text = name;
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < firstPrintable || byte == deleteByte) c = unprintableStandIn;
    }
    return text;
}

const char* loopName(int loop) {
    switch (loop) {
        case SONGBOX_LOOP_FORWARD: return "forward loop";
        case SONGBOX_LOOP_PING_PONG: return "ping-pong loop";
        default: return "no loop";
    }
}

void printHeader(const songbox_song* song) {
    std::printf("name: \"%s\"\n", printable(songbox_name(song)).c_str());
    std::printf("tracker: \"%s\"\n", printable(songbox_tracker_name(song)).c_str());
    std::printf("channels: %d\n", songbox_channel_count(song));
    std::printf("song length: %d, restart position: %d\n", songbox_song_length(song),
                songbox_restart_position(song));
    std::printf("frequency table: %s\n", songbox_linear_frequencies(song) == 1 ? "linear" : "Amiga");
    std::printf("speed: %d ticks per row, tempo: %d bpm\n", songbox_default_speed(song), songbox_default_bpm(song));
}

void printOrders(const songbox_song* song) {
    std::printf("orders:");
    for (int order = 0; order < songbox_song_length(song); ++order) {
        if (order > 0 && order % ordersPerLine == 0) std::printf("\n       ");
        std::printf(" %3d", songbox_order_pattern(song, order));
    }
    std::printf("\n");
}

void printPatterns(const songbox_song* song) {
    int named = 0;  // one more than the largest pattern the orders name
    for (int order = 0; order < songbox_song_length(song); ++order)
        named = std::max(named, songbox_order_pattern(song, order) + 1);
    std::printf("patterns: %d (%d named by the orders)\n", songbox_pattern_count(song), named);
    for (int p = 0; p < songbox_pattern_count(song); ++p)
        std::printf("  pattern %3d: %d rows\n", p, songbox_pattern_rows(song, p));
}

void printSample(const songbox_song* song, int instrument, int index) {
    songbox_sample_info sample{};
    songbox_instrument_sample(song, instrument, index, &sample);
    std::printf("    sample %2d: \"%s\", %u frames, %s", index,
                printable(songbox_sample_name(song, instrument, index)).c_str(), sample.length,
                loopName(sample.loop));
    if (sample.loop != SONGBOX_LOOP_NONE) std::printf(" start %u length %u", sample.loop_start, sample.loop_length);
    std::printf(", volume %d, finetune %d, relative note %d, panning %d\n", sample.volume, sample.finetune,
                sample.relative_note, sample.panning);
}

void printInstruments(const songbox_song* song) {
    std::printf("instruments: %d\n", songbox_instrument_count(song));
    for (int i = 1; i <= songbox_instrument_count(song); ++i) {
        const int samples = songbox_sample_count(song, i);
        std::printf("  instrument %3d: \"%s\", %d sample%s\n", i, printable(songbox_instrument_name(song, i)).c_str(),
                    samples, samples == 1 ? "" : "s");
        for (int s = 0; s < samples; ++s) printSample(song, i, s);
    }
}

int describedCount = 0;

void tellLoadFailure(const char* path, const std::string& reason) {
    std::fprintf(stderr, "%s: '%s': %s\n", toolName, path, reason.c_str());
}

// Loads the module through the library's calls; null, with the problem told
// in the words every tool uses. The file is read here, once, so that a file
// that cannot be opened is told apart from one that cannot be read.
songbox_song* load(const char* path) {
    FileBytes file{};
    SongLoadFailure failure{};
    if (!fileBytesRead(path, &file, &failure)) {
        tellLoadFailure(path, songLoadReason(failure));
        return nullptr;
    }
    songbox_song* song = nullptr;
    if (songbox_load_memory(file.data, file.size, &song) != SONGBOX_OK)
        tellLoadFailure(path, songLoadBytesReason(file.data, file.size));
    fileBytesFree(&file);
    return song;
}

// False, with the problem told, when the file does not load.
bool describe(const char* path) {
    songbox_song* song = load(path);
    if (!song) return false;
    if (describedCount++ > 0) std::printf("\n");
    std::printf("file: %s\n", path);
    printHeader(song);
    printOrders(song);
    printPatterns(song);
    printInstruments(song);
    songbox_free(song);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> paths;
    const auto takePath = [&](const char* path) {
        paths.push_back(path);
        return std::string();
    };
    if (int status = argumentsRead(argc, argv, usage, {}, takePath); status != argumentsUsable) return status;
    if (paths.empty()) return argumentsFail(usage, "no module given");

    bool allLoaded = true;
    for (const char* path : paths) {
        allLoaded = describe(path) && allLoaded;
        std::fflush(stdout);  // each description ahead of a problem told about the next file
    }
    return allLoaded ? 0 : failureExitCode;
}
