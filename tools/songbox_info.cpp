// songbox-info FILE.xm [FILE.xm ...]: prints what the loader built from each
// module in turn: the song's header values, the order list, each pattern's
// rows and each instrument's envelopes and samples. A blank line separates
// two descriptions; a file that does not load is told on stderr and the
// others are still described. Exit status: 0, 1 when a file did not load, 2
// for arguments that are not usable.
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "module/loader.h"
#include "tools/support/load_explained.h"
#include "tools/support/version.h"

namespace {

constexpr const char* toolName = "songbox-info";
constexpr const char* usageText =
    "usage: songbox-info FILE.xm [FILE.xm ...]\n"
    "Prints what the loader makes of each XM module: header values, the order\n"
    "list, pattern sizes, instruments with their envelopes and samples.\n"
    "  --help     this text\n"
    "  --version  the version\n";
constexpr int usageExitCode = 2;
constexpr int failureExitCode = 1;
constexpr int ordersPerLine = 16;

const char* loopName(uint8_t loopMode) {
    switch (loopMode) {
        case loopForward: return "forward loop";
        case loopPingPong: return "ping-pong loop";
        default: return "no loop";
    }
}

void printHeader(const Song* song) {
    std::printf("channels: %d\n", song->channelCount);
    std::printf("song length: %d, restart position: %d\n", song->songLength, song->restartPosition);
    std::printf("frequency table: %s\n", (song->flags & linearFrequencyFlag) ? "linear" : "Amiga");
    std::printf("speed: %d ticks per row, tempo: %d bpm\n", song->defaultSpeed, song->defaultBpm);
}

void printOrders(const Song* song) {
    std::printf("orders:");
    for (int order = 0; order < song->songLength; ++order) {
        if (order > 0 && order % ordersPerLine == 0) std::printf("\n       ");
        std::printf(" %3d", song->orderTable[order]);
    }
    std::printf("\n");
}

void printPatterns(const Song* song) {
    std::printf("patterns: %d (%d named by the orders)\n", song->patternCount, song->usedPatternCount);
    for (int p = 0; p < song->patternCount; ++p)
        std::printf("  pattern %3d: %d rows\n", p, song->patterns[p].rows);
}

void printEnvelope(const char* name, const EnvelopePoint* points, uint8_t pointCount, uint8_t flags,
                   uint8_t sustain, uint8_t loopStart, uint8_t loopEnd) {
    if (!(flags & envelopeOn)) {
        std::printf("    %s envelope: off\n", name);
        return;
    }
    std::printf("    %s envelope: on, %d points", name, pointCount);
    if (flags & envelopeSustain) std::printf(", sustain at point %d", sustain);
    if (flags & envelopeLoop) std::printf(", loop points %d-%d", loopStart, loopEnd);
    std::printf("\n     ");
    for (int i = 0; i < pointCount; ++i) std::printf(" (%d, %d)", points[i].tick, points[i].value);
    std::printf("\n");
}

void printSample(int index, const Sample* sample) {
    std::printf("    sample %2d: %u frames, %s", index, sample->length, loopName(sample->loopMode));
    if (sample->loopMode == loopForward || sample->loopMode == loopPingPong)
        std::printf(" start %u length %u", sample->loopStart, sample->loopLength);
    std::printf(", volume %d, finetune %d, relative note %d, panning %d\n", sample->volume,
                sample->finetune, sample->relativeNote, sample->pan);
}

void printInstruments(const Song* song) {
    std::printf("instruments: %d\n", song->instrumentCount);
    for (int i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        std::printf("  instrument %3d: %d sample%s, fade-out %d, auto-vibrato type %d sweep %d depth %d rate %d\n",
                    i + 1, instrument.sampleCount, instrument.sampleCount == 1 ? "" : "s", instrument.fadeout, instrument.vibratoType,
                    instrument.vibratoSweep, instrument.vibratoDepth, instrument.vibratoRate);
        if (instrument.sampleCount == 0) continue;
        printEnvelope("volume", instrument.volumeEnvelope, instrument.volumePointCount,
                      instrument.volumeEnvelopeFlags, instrument.volumeSustain, instrument.volumeLoopStart,
                      instrument.volumeLoopEnd);
        printEnvelope("panning", instrument.panEnvelope, instrument.panPointCount, instrument.panEnvelopeFlags,
                      instrument.panSustain, instrument.panLoopStart, instrument.panLoopEnd);
        for (int s = 0; s < instrument.sampleCount; ++s) printSample(s, instrument.samples[s]);
    }
}

int describedCount = 0;

// False, with the problem told, when the file does not load.
bool describe(const char* path) {
    std::string reason;
    Song* song = songLoadFileExplained(path, &reason);
    if (!song) {
        std::fprintf(stderr, "%s: '%s': %s\n", toolName, path, reason.c_str());
        return false;
    }
    if (describedCount++ > 0) std::printf("\n");
    std::printf("file: %s\n", path);
    printHeader(song);
    printOrders(song);
    printPatterns(song);
    printInstruments(song);
    songFree(song);
    return true;
}

int failUsage(const char* problem, const char* argument) {
    std::fprintf(stderr, "%s: %s%s\n%s", toolName, problem, argument, usageText);
    return usageExitCode;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
        } else if (!optionsEnded && (argument == "--help" || argument == "-h")) {
            std::fputs(usageText, stdout);
            return 0;
        } else if (!optionsEnded && argument == "--version") {
            printVersion(toolName);
            return 0;
        } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
            return failUsage("unknown option ", argv[i]);
        } else {
            paths.push_back(argv[i]);
        }
    }
    if (paths.empty()) return failUsage("no module given", "");

    bool allLoaded = true;
    for (const char* path : paths) {
        allLoaded = describe(path) && allLoaded;
        std::fflush(stdout);  // each description ahead of a problem told about the next file
    }
    return allLoaded ? 0 : failureExitCode;
}
