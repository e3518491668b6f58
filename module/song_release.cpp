/*
 * Frees a song from the leaves inwards, since each array holds the pointers used to reach the
 * blocks below it: sample data and records before the instruments, cells before the patterns, the
 * song last.
 */
#include "module/song_release.h"

#include <cstdlib>

namespace {

void releaseInstruments(Song* song) {
    if (!song->instruments) return;
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        Instrument& instrument = song->instruments[i];
        for (int32_t s = 0; s < instrument.sampleCount; ++s) {
            Sample* sample = instrument.samples[s];
            // silentSample has static storage, so handing it to free would be undefined behaviour.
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

void songRelease(Song* song) {
    if (!song) return;
    releaseInstruments(song);
    releasePatterns(song);
    std::free(song);
}
