// Releasing a song: output is stopped first, so the render thread never reads
// memory that is already gone.
#include <cstdlib>

#include "module/loader.h"
// songFree waits on its engine's render flag and stops its output before the song goes.
#include "output/play.h"
#include "output/render.h"

namespace {

void releaseInstruments(Song* song) {
    if (!song->instruments) return;
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        Instrument& instrument = song->instruments[i];
        for (int32_t s = 0; s < instrument.sampleCount; ++s) {
            Sample* sample = instrument.samples[s];
            if (!sample || sample == &silentSample) continue;  // a load that failed part-way
            std::free(sample->data);
            std::free(sample);
        }
    }
    std::free(song->instruments);
}

void releasePatterns(Song* song) {
    if (!song->patterns) return;
    for (int32_t p = 0; p < song->patternCount; ++p) std::free(song->patterns[p].cells);
    std::free(song->patterns);
}

}  // namespace

bool songFree(Engine* engine, Song* song) {
    if (!song) return false;
    // Spin rather than sleep: the render thread leaves a block within milliseconds.
    while (renderIsBusy(engine)) {
    }
    playStop(engine);
    songRelease(song);
    return true;
}

void songRelease(Song* song) {
    if (!song) return;
    releaseInstruments(song);
    releasePatterns(song);
    std::free(song);
}
