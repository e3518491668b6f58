// songbox-info FILE.xm: prints what the loader built from a module: the song's
// header values, the order list, each pattern's rows and each instrument's
// envelopes and samples.
#include <cstdio>
#include <cstring>

#include "module/loader.h"
#include "tools/support/file_stream.h"

namespace {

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

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: songbox-info FILE.xm\n");
        return usageExitCode;
    }
    const char* path = argv[1];
    useFileStream();
    Song* song = songLoad(path, nullptr);
    if (!song) {
        if (fileStreamError() != 0) {
            std::fprintf(stderr, "songbox-info: cannot %s '%s': %s\n", fileStreamOpenFailed() ? "open" : "read",
                         path, std::strerror(fileStreamError()));
        } else {
            std::fprintf(stderr, "songbox-info: '%s' is not a loadable XM module\n", path);
        }
        return failureExitCode;
    }
    std::printf("file: %s\n", path);
    printHeader(song);
    printOrders(song);
    printPatterns(song);
    printInstruments(song);
    songFree(song);
    return 0;
}
