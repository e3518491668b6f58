/*
 * Checks the numbers taken from a module before they serve as counts and indexes. Header and
 * pattern counts beyond the limits are refused, while order, envelope, loop and cell values are
 * brought into range or replaced by a neutral value. The functions share no state and work only on
 * what they are passed.
 */
#include "module/limits.h"

namespace {

constexpr uint8_t moduleKeyOff = 97;
constexpr uint8_t highestNote = keymapNotes;  // 96
constexpr uint8_t maxCellInstrument = 128;

void clampEnvelope(uint8_t& pointCount, uint8_t& flags, uint8_t sustain, uint8_t loopStart,
                   uint8_t loopEnd) {
    // The count is cut first because the index checks use the reduced value: 20 points become 12,
    // and a sustain index of 12 then loses its flag. A count of 0 clears both flags.
    if (pointCount > envelopeModulePoints) pointCount = envelopeModulePoints;
    if (sustain >= pointCount) flags = static_cast<uint8_t>(flags & ~envelopeSustain);
    if (loopStart >= pointCount || loopEnd >= pointCount)
        flags = static_cast<uint8_t>(flags & ~envelopeLoop);
}

}  // namespace

bool songApplyHeaderLimits(Song* song, uint32_t modulePatternCount) {
    // The refusals come before any change, so a refused song keeps the values that headerRefused
    // in the loader compares again to name the broken limit.
    if (song->channelCount < 1 || song->channelCount > maxChannelCount) return false;
    if (modulePatternCount > maxModulePatterns) return false;
    if (song->instrumentCount > maxInstrumentCount) return false;
    if (song->instrumentCount < 0) song->instrumentCount = 0;
    // Order 0 is always played, so a song has at least one order.
    if (song->songLength > orderTableSize) song->songLength = orderTableSize;
    if (song->songLength < 1) song->songLength = 1;
    // This needs the final songLength, which is at least 1 here, so order 0 is a valid fallback:
    // length 10 with restart 10 gives 0.
    if (song->restartPosition < 0 || song->restartPosition >= song->songLength)
        song->restartPosition = 0;
    return true;
}

bool patternRowsAllowed(uint32_t rows) {
    return rows <= maxPatternRows;
}

uint8_t cellStoredNote(uint8_t moduleNote) {
    // Tested first because 97 is above highestNote and would otherwise become 0, as 98 does.
    if (moduleNote == moduleKeyOff) return keyOffNote;
    if (moduleNote > highestNote && moduleNote != keyOffNote) return 0;
    return moduleNote;
}

uint8_t cellStoredInstrument(uint8_t moduleInstrument) {
    return moduleInstrument > maxCellInstrument ? 0 : moduleInstrument;
}

void instrumentApplyEnvelopeLimits(Instrument* instrument) {
    clampEnvelope(instrument->volumePointCount, instrument->volumeEnvelopeFlags,
                  instrument->volumeSustain, instrument->volumeLoopStart, instrument->volumeLoopEnd);
    clampEnvelope(instrument->panPointCount, instrument->panEnvelopeFlags, instrument->panSustain,
                  instrument->panLoopStart, instrument->panLoopEnd);
}

void sampleApplyLoopLimits(Sample* sample) {
    // This case also takes an empty sample, and it guarantees that the subtraction below cannot go
    // under zero.
    if (sample->loopStart >= sample->length) {
        sample->loopMode = loopNone;
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    } else if (uint64_t{sample->loopStart} + sample->loopLength > sample->length) {
        // With length 1000, start 900 and loop length 200, the loop is cut to 100. The sum is
        // tested in 64 bits so that large values cannot wrap past the check.
        sample->loopLength = sample->length - sample->loopStart;
    }
}
