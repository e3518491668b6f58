// The later ticks of a row: envelopes and fade-out, the running part of the
// volume column and of the cell's effect, then the voice update. Nothing here
// starts a note from the cell; only the retriggers and the note delay restart
// the sample. The per-tick offsets (volumeDelta, periodDelta) last one tick.
#include "sequencer/tick_effects.h"

#include <algorithm>

#include "mixer/voice.h"
#include "sequencer/effect_steps.h"
#include "sequencer/envelope.h"
#include "sequencer/modulators.h"
#include "sequencer/tick.h"
#include "sequencer/volume_column.h"

namespace {

struct TickEffectContext {
    Song* song;
    Channel* channel;
    ChannelSelection selection;
    const Cell& cell;
};

using TickEffect = void (*)(TickEffectContext& effect);

constexpr int arpeggioCycle = 3;            // ticks: note, +x, +y
constexpr int32_t lowestPortamentoUpPeriod = 56;

uint8_t param(const TickEffectContext& e) { return e.cell.param; }
int32_t tick(const TickEffectContext& e) { return e.song->tick; }

void advanceVibrato(Channel* channel) {
    channel->vibratoPos = advanceModulatorPhase(channel->vibratoPos, channel->vibratoSpeed);
}

void noTickEffect(TickEffectContext&) {}

void arpeggio(TickEffectContext& e) {
    if (param(e) == 0) return;
    int phase = tick(e) % arpeggioCycle;
    int semitones = phase == 1 ? highNibble(param(e)) : phase == 2 ? lowNibble(param(e)) : 0;
    Channel* c = e.channel;
    if (e.song->flags & linearFrequencyFlag) {
        c->periodDelta = linearPeriodPerSemitone * semitones;
    } else {
        int finetune = e.selection.sample->finetune;
        c->periodDelta = amigaPeriod(c->realNote + semitones, finetune) - amigaPeriod(c->realNote, finetune);
    }
    c->updateFlags |= updateFrequency;
}

// Stops at period 56, also raising a period that fine portamento left below it.
void portamentoUp(TickEffectContext& e) {
    Channel* c = e.channel;
    c->period -= periodUnitsPerPortamentoStep * c->portaUpMemory;
    if (c->period < lowestPortamentoUpPeriod) c->period = lowestPortamentoUpPeriod;
    c->periodDelta = 0;
    c->updateFlags |= updateFrequency;
}

void portamentoDown(TickEffectContext& e) {
    Channel* c = e.channel;
    c->period = addUnlimited(c->period, periodUnitsPerPortamentoStep * c->portaDownMemory);
    c->periodDelta = 0;
    c->updateFlags |= updateFrequency;
}

void tonePortamento(TickEffectContext& e) { applyTonePortamento(e.channel); }

void vibrato(TickEffectContext& e) {
    applyVibrato(e.channel);
    advanceVibrato(e.channel);
}

void tonePortaVolumeSlide(TickEffectContext& e) {
    applyTonePortamento(e.channel);
    applyVolumeSlide(e.channel);
}

void vibratoVolumeSlide(TickEffectContext& e) {
    applyVibrato(e.channel);
    advanceVibrato(e.channel);
    applyVolumeSlide(e.channel);
}

void tremolo(TickEffectContext& e) { applyTremolo(e.channel); }

void volumeSlide(TickEffectContext& e) { applyVolumeSlide(e.channel); }

void extended(TickEffectContext& e);

// Sets no update bit: each channel's voice sees the new global volume at its next volume update.
void globalVolumeSlide(TickEffectContext& e) {
    Song* song = e.song;
    song->globalVolume = slideByNibbles(song->globalVolume, song->globalVolumeSlideMemory, maxGlobalVolume);
}

void panningSlide(TickEffectContext& e) {
    Channel* c = e.channel;
    c->pan = slideByNibbles(c->pan, c->panSlideMemory, maxChannelPan);
    c->updateFlags |= updatePan;
}

// New volume for retrigger modes 1..15: v * multiply / divide + add (mode 0 keeps it).
struct RetrigVolume {
    int32_t multiply;
    int32_t divide;
    int32_t add;
};
constexpr RetrigVolume retrigVolumes[16] = {
    {1, 1, 0},    // 0 unchanged
    {1, 1, -1},   // 1 v - 1
    {1, 1, -2},   // 2 v - 2
    {1, 1, -4},   // 3 v - 4
    {1, 1, -8},   // 4 v - 8
    {1, 1, -16},  // 5 v - 16
    {2, 3, 0},    // 6 2v / 3
    {1, 2, 0},    // 7 v / 2
    {1, 1, 0},    // 8 v
    {1, 1, 1},    // 9 v + 1
    {1, 1, 2},    // 10 v + 2
    {1, 1, 4},    // 11 v + 4
    {1, 1, 8},    // 12 v + 8
    {1, 1, 16},   // 13 v + 16
    {3, 2, 0},    // 14 3v / 2
    {2, 1, 0},    // 15 2v
};

// Never at the row tick: tick 0 is the row tick.
void multiRetrigger(TickEffectContext& e) {
    Channel* c = e.channel;
    if (c->retrigInterval == 0 || tick(e) % c->retrigInterval != 0) return;
    if (c->retrigVolumeMode != 0) {
        const RetrigVolume& change = retrigVolumes[c->retrigVolumeMode & 0x0F];
        int32_t volume = c->volume * change.multiply / change.divide + change.add;
        c->volume = std::clamp(volume, 0, maxChannelVolume);
        c->updateFlags |= updateVolume;
    }
    c->updateFlags |= updateTrigger;
}

void tremor(TickEffectContext& e) { applyTremor(e.channel); }

constexpr TickEffect laterTickEffects[effectNumberCount] = {
    arpeggio,              // 0  0xy arpeggio
    portamentoUp,          // 1  1xx portamento up
    portamentoDown,        // 2  2xx portamento down
    tonePortamento,        // 3  3xx tone portamento
    vibrato,               // 4  4xy vibrato
    tonePortaVolumeSlide,  // 5  5xy tone portamento and volume slide
    vibratoVolumeSlide,    // 6  6xy vibrato and volume slide
    tremolo,               // 7  7xy tremolo
    noTickEffect,          // 8  8xx set panning (row tick)
    noTickEffect,          // 9  9xx sample offset (row tick)
    volumeSlide,           // 10 Axy volume slide
    noTickEffect,          // 11 Bxx position jump (row tick)
    noTickEffect,          // 12 Cxx set volume (row tick)
    noTickEffect,          // 13 Dxy pattern break (row tick)
    extended,              // 14 Exy extended effects
    noTickEffect,          // 15 Fxx speed or tempo (row tick)
    noTickEffect,          // 16 Gxx global volume (row tick)
    globalVolumeSlide,     // 17 Hxy global volume slide
    noTickEffect,          // 18 I
    noTickEffect,          // 19 J
    noTickEffect,          // 20 Kxx key off (row tick)
    noTickEffect,          // 21 Lxx envelope position (row tick)
    noTickEffect,          // 22 M
    noTickEffect,          // 23 N
    noTickEffect,          // 24 O
    panningSlide,          // 25 Pxy panning slide
    noTickEffect,          // 26 Q
    multiRetrigger,        // 27 Rxy multi retrigger
    noTickEffect,          // 28 S
    tremor,                // 29 Txy tremor
    noTickEffect,          // 30 U
    noTickEffect,          // 31 V
    noTickEffect,          // 32 W
    noTickEffect,          // 33 Xxy extra fine portamento (row tick)
    noTickEffect,          // 34 Y
    noTickEffect,          // 35 Z
};

// Extended effects: y is the low nibble of the parameter.

void retrigger(TickEffectContext& e) {
    uint8_t interval = lowNibble(param(e));
    if (interval == 0 || tick(e) % interval != 0) return;
    e.channel->updateFlags |= updateTrigger | updateVolume | updateFrequency;
}

// EC0 never cuts: tick 0 is the row tick.
void noteCut(TickEffectContext& e) {
    if (tick(e) != lowNibble(param(e))) return;
    e.channel->volume = 0;
    e.channel->updateFlags |= updateVolume;
}

// The note, its instrument reset and the volume column take effect at tick y;
// on every other later tick the voice gets no volume, pan or trigger update.
// A sliding volume column then slides twice on tick y: its running part ran already.
void noteDelay(TickEffectContext& e) {
    Channel* c = e.channel;
    if (tick(e) != lowNibble(param(e))) {
        clearFlags(c, updateFrequency | updateVolume | updatePan | updateTrigger);
        return;
    }
    resetChannel(c, e.selection.sample);
    c->period = c->notePeriod;
    c->updateFlags |= updateFrequency;
    if (e.cell.volume != 0) applyVolumeColumn(c, e.cell.volume);
    c->updateFlags |= updateTrigger;
}

constexpr TickEffect extendedTickEffects[16] = {
    noTickEffect,  // E0y
    noTickEffect,  // E1y fine portamento up (row tick)
    noTickEffect,  // E2y fine portamento down (row tick)
    noTickEffect,  // E3y
    noTickEffect,  // E4y vibrato waveform (row tick)
    noTickEffect,  // E5y set finetune (row tick)
    noTickEffect,  // E6y pattern loop (row tick)
    noTickEffect,  // E7y tremolo waveform (row tick)
    noTickEffect,  // E8y coarse panning (row tick)
    retrigger,     // E9y retrigger
    noTickEffect,  // EAy fine volume slide up (row tick)
    noTickEffect,  // EBy fine volume slide down (row tick)
    noteCut,       // ECy note cut
    noteDelay,     // EDy note delay
    noTickEffect,  // EEy pattern delay (row tick)
    noTickEffect,  // EFy
};

void extended(TickEffectContext& e) { extendedTickEffects[highNibble(param(e))](e); }

void processTickChannel(Sequencer* sequencer, Channel* channel, const Cell& cell) {
    Song* song = sequencer->song;
    ChannelSelection selection = selectChannelSample(song, channel);
    channel->volumeDelta = 0;
    channel->periodDelta = 0;
    channel->updateFlags = 0;
    updateEnvelopes(channel, selection.instrument, false);
    applyVolumeColumnLaterTick(channel, cell.volume);
    TickEffectContext effect{song, channel, selection, cell};
    if (cell.effect < effectNumberCount) laterTickEffects[cell.effect](effect);
    applyAutoVibrato(channel, selection.instrument);
    updateVoice(&sequencer->mixer, song, channel, selection.sample);
}

}  // namespace

void processTickEffects(Sequencer* sequencer) {
    const Song* song = sequencer->song;
    const Cell* cells = currentRowCells(song);
    if (cells == nullptr) return;
    int count = usedChannelCount(song);
    for (int i = 0; i < count; ++i) processTickChannel(sequencer, &sequencer->channels[i], cells[i]);
}
