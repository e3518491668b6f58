// The row-tick action of every effect, as two tables of small handlers: one
// by effect number, one for the extended effects (E) by their high nibble.
// Most effects that run over the row only store their parameter here; the
// later ticks (tick_effects.cpp) act on it.
#include "sequencer/row_effects.h"

#include "mixer/voice.h"
#include "sequencer/effect_steps.h"
#include "sequencer/envelope.h"
#include "sequencer/modulators.h"
#include "sequencer/tick.h"

namespace {

using RowEffect = void (*)(RowEffectContext& effect);

constexpr uint32_t sampleOffsetUnit = 256;     // frames per step of effect 9
constexpr int32_t patternBreakLastRow = 63;    // a larger break target means row 0
constexpr uint8_t firstTempoParam = 32;        // effect F: below is speed, from here bpm
constexpr int32_t coarsePanUnit = 16;
constexpr uint8_t extraFinePortaUp = 1;        // x of effect X
constexpr uint8_t extraFinePortaDown = 2;

void noRowEffect(RowEffectContext&) {}

void portamentoUp(RowEffectContext& e) { rememberNonZero(e.channel->portaUpMemory, e.param); }

void portamentoDown(RowEffectContext& e) { rememberNonZero(e.channel->portaDownMemory, e.param); }

// The note does not restart: the period slides toward it on the later ticks.
void tonePortamento(RowEffectContext& e) {
    rememberNonZero(e.channel->portaSpeed, e.param);
    e.channel->portaTarget = e.channel->notePeriod;
    clearFlags(e.channel, updateFrequency | updateTrigger);
}

// The phase does not advance at the row tick.
void vibrato(RowEffectContext& e) {
    if (highNibble(e.param) != 0) e.channel->vibratoSpeed = highNibble(e.param);
    if (lowNibble(e.param) != 0) e.channel->vibratoDepth = lowNibble(e.param);
    applyVibrato(e.channel);
}

void tonePortaVolumeSlide(RowEffectContext& e) {
    rememberNonZero(e.channel->volumeSlideMemory, e.param);
    e.channel->portaTarget = e.channel->notePeriod;
    clearFlags(e.channel, updateFrequency | updateTrigger);
}

void vibratoVolumeSlide(RowEffectContext& e) {
    rememberNonZero(e.channel->volumeSlideMemory, e.param);
    applyVibrato(e.channel);
}

void tremolo(RowEffectContext& e) {
    if (highNibble(e.param) != 0) e.channel->tremoloSpeed = highNibble(e.param);
    if (lowNibble(e.param) != 0) e.channel->tremoloDepth = lowNibble(e.param);
}

void setPanning(RowEffectContext& e) {
    e.channel->pan = e.param;
    e.channel->updateFlags |= updatePan;
}

// Also on a row without a note: the offset then waits for the channel's next trigger.
void sampleOffset(RowEffectContext& e) {
    if (e.param != 0) e.channel->sampleOffsetMemory = e.param;
    uint32_t offset = static_cast<uint32_t>(e.channel->sampleOffsetMemory) * sampleOffsetUnit;
    const Sample* sample = e.selection.sample;
    if (offset < sample->loopStart + sample->loopLength) {
        e.channel->voice->startOffset = offset;
    } else {
        clearFlags(e.channel, updateTrigger);
        e.channel->updateFlags |= updateOffsetBeyondEnd;
    }
}

void volumeSlide(RowEffectContext& e) { rememberNonZero(e.channel->volumeSlideMemory, e.param); }

void positionJump(RowEffectContext& e) {
    Song* song = e.row.song;
    song->nextRow = 0;
    song->nextOrder = e.param < song->songLength ? e.param : 0;
    e.row.positionJumped = true;
}

// Not clamped: up to 255.
void setVolume(RowEffectContext& e) {
    e.channel->volume = e.param;
    e.channel->updateFlags |= updateVolume;
}

// The row is written in decimal digits; beyond the end of the order list it goes to order 0.
void patternBreak(RowEffectContext& e) {
    Song* song = e.row.song;
    int32_t target = 10 * highNibble(e.param) + lowNibble(e.param);
    song->nextRow = target > patternBreakLastRow ? 0 : target;
    if (!e.row.positionJumped) song->nextOrder = song->order + 1;
    if (song->nextOrder >= song->songLength) song->nextOrder = 0;
}

void extended(RowEffectContext& e);

void setSpeedOrTempo(RowEffectContext& e) {
    if (e.param < firstTempoParam) {
        e.row.song->speed = e.param;
    } else {
        setBpm(e.row.sequencer, e.param);
    }
}

void setGlobalVolume(RowEffectContext& e) {
    e.row.song->globalVolume = e.param < maxGlobalVolume ? e.param : maxGlobalVolume;
    e.channel->updateFlags |= updateVolume;
}

void globalVolumeSlide(RowEffectContext& e) {
    rememberNonZero(e.row.song->globalVolumeSlideMemory, e.param);
}

void setEnvelopePosition(RowEffectContext& e) {
    envelopeSetPosition(e.channel, e.selection.instrument, e.param);
}

void panningSlide(RowEffectContext& e) {
    if (e.param == 0) return;
    e.channel->panSlideMemory = e.param;
    e.channel->updateFlags |= updatePan;
}

void multiRetrigger(RowEffectContext& e) {
    if (e.param == 0) return;
    e.channel->retrigVolumeMode = highNibble(e.param);
    e.channel->retrigInterval = lowNibble(e.param);
}

void tremor(RowEffectContext& e) {
    if (e.param != 0) {
        e.channel->tremorOn = static_cast<uint8_t>(highNibble(e.param) + 1);
        e.channel->tremorOff = static_cast<uint8_t>(lowNibble(e.param) + 1);
    }
    applyTremor(e.channel);
}

void extraFinePortamento(RowEffectContext& e) {
    Channel* c = e.channel;
    if (highNibble(e.param) == extraFinePortaUp) {
        rememberNonZero(c->extraFinePortaUpMemory, lowNibble(e.param));
        c->period = addUnlimited(c->period, -c->extraFinePortaUpMemory);
    } else if (highNibble(e.param) == extraFinePortaDown) {
        rememberNonZero(c->extraFinePortaDownMemory, lowNibble(e.param));
        c->period = addUnlimited(c->period, c->extraFinePortaDownMemory);
    }
}

constexpr RowEffect rowEffects[effectNumberCount] = {
    noRowEffect,           // 0  0xy arpeggio (later ticks)
    portamentoUp,          // 1  1xx portamento up
    portamentoDown,        // 2  2xx portamento down
    tonePortamento,        // 3  3xx tone portamento
    vibrato,               // 4  4xy vibrato
    tonePortaVolumeSlide,  // 5  5xy tone portamento and volume slide
    vibratoVolumeSlide,    // 6  6xy vibrato and volume slide
    tremolo,               // 7  7xy tremolo
    setPanning,            // 8  8xx set panning
    sampleOffset,          // 9  9xx sample offset
    volumeSlide,           // 10 Axy volume slide
    positionJump,          // 11 Bxx position jump
    setVolume,             // 12 Cxx set volume
    patternBreak,          // 13 Dxy pattern break
    extended,              // 14 Exy extended effects
    setSpeedOrTempo,       // 15 Fxx speed or tempo
    setGlobalVolume,       // 16 Gxx global volume
    globalVolumeSlide,     // 17 Hxy global volume slide
    noRowEffect,           // 18 I
    noRowEffect,           // 19 J
    noRowEffect,           // 20 Kxx key off (set before the envelopes step)
    setEnvelopePosition,   // 21 Lxx envelope position
    noRowEffect,           // 22 M
    noRowEffect,           // 23 N
    noRowEffect,           // 24 O
    panningSlide,          // 25 Pxy panning slide
    noRowEffect,           // 26 Q
    multiRetrigger,        // 27 Rxy multi retrigger
    noRowEffect,           // 28 S
    tremor,                // 29 Txy tremor
    noRowEffect,           // 30 U
    noRowEffect,           // 31 V
    noRowEffect,           // 32 W
    extraFinePortamento,   // 33 Xxy extra fine portamento
    noRowEffect,           // 34 Y
    noRowEffect,           // 35 Z
};

// Extended effects: y is the low nibble of the parameter.

void finePortamentoUp(RowEffectContext& e) {
    rememberNonZero(e.channel->finePortaUpMemory, lowNibble(e.param));
    e.channel->period = addUnlimited(e.channel->period, -periodUnitsPerPortamentoStep * e.channel->finePortaUpMemory);
}

void finePortamentoDown(RowEffectContext& e) {
    rememberNonZero(e.channel->finePortaDownMemory, lowNibble(e.param));
    e.channel->period = addUnlimited(e.channel->period, periodUnitsPerPortamentoStep * e.channel->finePortaDownMemory);
}

void setVibratoWaveform(RowEffectContext& e) {
    e.channel->waveControl = withLowNibble(e.channel->waveControl, e.param);
}

// Changes the shared sample record for every later note on any channel. The
// shared silentSample stays all zero.
void setFinetune(RowEffectContext& e) {
    if (e.selection.sample == &silentSample) return;
    e.selection.sample->finetune = static_cast<int8_t>(lowNibble(e.param));
}

void patternLoop(RowEffectContext& e) {
    Channel* c = e.channel;
    uint8_t y = lowNibble(e.param);
    if (y == 0) {
        c->patternLoopRow = e.row.song->row;
        return;
    }
    c->patternLoopCount = c->patternLoopCount == 0 ? y : c->patternLoopCount - 1;
    if (c->patternLoopCount != 0) e.row.song->nextRow = c->patternLoopRow;
}

void setTremoloWaveform(RowEffectContext& e) {
    e.channel->waveControl = withHighNibble(e.channel->waveControl, e.param);
}

void coarsePanning(RowEffectContext& e) {
    e.channel->pan = coarsePanUnit * lowNibble(e.param);
    e.channel->updateFlags |= updatePan;
}

void fineVolumeSlideUp(RowEffectContext& e) {
    rememberNonZero(e.channel->fineVolumeSlideMemory, lowNibble(e.param));
    slideVolumeUp(e.channel, e.channel->fineVolumeSlideMemory);
}

void fineVolumeSlideDown(RowEffectContext& e) {
    rememberNonZero(e.channel->fineVolumeSlideMemory, lowNibble(e.param));
    slideVolumeDown(e.channel, e.channel->fineVolumeSlideMemory);
}

// The voice keeps its pitch, volume and panning until the note starts at tick y.
void noteDelay(RowEffectContext& e) {
    e.channel->period = e.before.period;
    e.channel->volume = e.before.volume;
    e.channel->pan = e.before.pan;
    clearFlags(e.channel, updateFrequency | updateVolume | updatePan | updateTrigger);
}

// Uses the speed in force when this channel is processed.
void patternDelay(RowEffectContext& e) {
    e.row.song->patternDelayTicks = lowNibble(e.param) * e.row.song->speed;
}

constexpr RowEffect extendedRowEffects[16] = {
    noRowEffect,          // E0y
    finePortamentoUp,     // E1y fine portamento up
    finePortamentoDown,   // E2y fine portamento down
    noRowEffect,          // E3y
    setVibratoWaveform,   // E4y vibrato waveform
    setFinetune,          // E5y set finetune
    patternLoop,          // E6y pattern loop
    setTremoloWaveform,   // E7y tremolo waveform
    coarsePanning,        // E8y coarse panning
    noRowEffect,          // E9y retrigger (later ticks)
    fineVolumeSlideUp,    // EAy fine volume slide up
    fineVolumeSlideDown,  // EBy fine volume slide down
    noRowEffect,          // ECy note cut (later ticks)
    noteDelay,            // EDy note delay
    patternDelay,         // EEy pattern delay
    noRowEffect,          // EFy
};

void extended(RowEffectContext& e) { extendedRowEffects[highNibble(e.param)](e); }

}  // namespace

void applyRowEffect(uint8_t effect, RowEffectContext& context) {
    if (effect < effectNumberCount) rowEffects[effect](context);
}
