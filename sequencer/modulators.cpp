// Periods and modulators. The waveforms are computed from sin() on every
// call; the exact constants below decide the integer results, so they are the
// values the player has always used, not the textbook ones.
#include "sequencer/modulators.h"

#include <atomic>
#include <cmath>

#include "sequencer/effect_steps.h"

namespace {

// 1/12 rounded to single precision, used as a double: 0.0833333358168602.
constexpr float semitoneExponentStep = 1.0f / 12.0f;
constexpr double amigaPeriodScale = 13.375;     // period of note 0 is 13.375 * 2^11
constexpr int amigaNoteBase = 132;              // note n has period P(132 - n)
constexpr int finetuneSteps = -128;             // a finetune of ±128 would reach the next note

// Slightly below 2π/128 (0.0490873852…), so the sine peaks at 255, not 256.
constexpr double modulatorPhaseScale = 0.049087375;
constexpr double modulatorAmplitude = 256.0;
// Slightly below 2π/256 in single precision, so the sine peaks at ±63.
constexpr float autoVibratoPhaseScale = 0.02454368770122528f;
constexpr double autoVibratoAmplitude = 64.0;
constexpr int autoVibratoSquare = 64;
constexpr int autoVibratoPhaseCount = 256;
constexpr int autoVibratoHalfCycle = 128;
constexpr int autoVibratoPhaseMask = 255;

constexpr int maxWaveformValue = 255;
constexpr int rampStepPerPhase = 8;
constexpr int phaseHalf = 32;                   // phases -32..31
constexpr int vibratoDepthShift = 5;
constexpr int vibratoDepthMask = ~3;            // vibrato offsets are multiples of 4
constexpr int tremoloDepthShift = 6;
constexpr int autoVibratoShift = 6;
constexpr int32_t tremoloVolumeCeiling = 64;

static_assert(static_cast<double>(semitoneExponentStep) == 0.0833333358168602);
static_assert(static_cast<double>(autoVibratoPhaseScale) == 0.02454368770122528);

enum class Waveform { sine, ramp, square };
// The two waveform bits of waveControl's nibbles; tremolo's 3 is the sine, vibrato's the square.
constexpr Waveform vibratoWaveforms[4] = {Waveform::sine, Waveform::ramp, Waveform::square,
                                          Waveform::square};
constexpr Waveform tremoloWaveforms[4] = {Waveform::sine, Waveform::ramp, Waveform::square,
                                          Waveform::sine};

int amigaNotePeriod(int k) {
    double exponent = k * static_cast<double>(semitoneExponentStep);
    return static_cast<int>(std::pow(2.0, exponent) * amigaPeriodScale);
}

int modulatorSine(int phase) {
    return static_cast<int>(std::fabs(std::sin((phase * 2) * modulatorPhaseScale) * modulatorAmplitude));
}

// Rises 0..248 over phases 0..31; falls 255..0 over phases -32..-1.
int modulatorRamp(int phase) {
    int rise = (phase * rampStepPerPhase) & maxWaveformValue;
    return phase >= 0 ? rise : maxWaveformValue - rise;
}

int modulatorWaveform(Waveform waveform, int phase) {
    switch (waveform) {
        case Waveform::sine: return modulatorSine(phase);
        case Waveform::ramp: return modulatorRamp(phase);
        case Waveform::square: return maxWaveformValue;
    }
    return 0;
}

int autoVibratoSineAt(int phase) {
    return static_cast<int>(std::sin(phase * static_cast<double>(autoVibratoPhaseScale)) *
                            autoVibratoAmplitude);
}
// The sine is the costliest step of a tick: its values for the phases that
// occur are worked out once, by the same expression. Songs on several
// threads may fill the table at once: each entry is atomic and they all
// store the same values, and a thread that finds it filled (acquire) reads
// what the filling stored before it said so (release).
int autoVibratoSine(int phase) {
    static std::atomic<int> table[autoVibratoPhaseMask + 1];
    static std::atomic<bool> tableFilled{false};
    if ((phase & ~autoVibratoPhaseMask) != 0) return autoVibratoSineAt(phase);
    if (!tableFilled.load(std::memory_order_acquire)) {
        for (int i = 0; i <= autoVibratoPhaseMask; ++i) table[i].store(autoVibratoSineAt(i), std::memory_order_relaxed);
        tableFilled.store(true, std::memory_order_release);
    }
    return table[phase].load(std::memory_order_relaxed);
}
int autoVibratoSquareWave(int phase) {
    return phase < autoVibratoHalfCycle ? autoVibratoSquare : -autoVibratoSquare;
}
// The ramps are halved with an arithmetic shift, rounding down.
int autoVibratoRampDown(int phase) {
    return (autoVibratoHalfCycle - ((phase + autoVibratoHalfCycle) & autoVibratoPhaseMask)) >> 1;
}
int autoVibratoRampUp(int phase) {
    return (autoVibratoHalfCycle - ((3 * autoVibratoHalfCycle - phase) & autoVibratoPhaseMask)) >> 1;
}

using AutoVibratoWave = int (*)(int phase);
constexpr AutoVibratoWave autoVibratoWaveforms[] = {
    autoVibratoSine,        // 0 sine
    autoVibratoSquareWave,  // 1 square
    autoVibratoRampDown,    // 2 ramp down
    autoVibratoRampUp,      // 3 ramp up
};
constexpr int autoVibratoTypeCount = 4;

}  // namespace

int amigaPeriod(int note, int finetune) {
    int p0 = amigaNotePeriod(amigaNoteBase - note);
    if (finetune >= 0 || note == 0) {
        int higher = amigaNotePeriod(amigaNoteBase - 1 - note);
        return p0 + ((p0 - higher) * finetune) / finetuneSteps;
    }
    int lower = amigaNotePeriod(amigaNoteBase + 1 - note);
    return p0 + ((p0 - lower) * -finetune) / finetuneSteps;
}

int vibratoWaveform(int selector, int phase) {
    return modulatorWaveform(vibratoWaveforms[selector & 3], phase);
}

int tremoloWaveform(int selector, int phase) {
    return modulatorWaveform(tremoloWaveforms[selector & 3], phase);
}

int autoVibratoWaveform(int vibratoType, int phase) {
    if (vibratoType >= autoVibratoTypeCount) return 0;
    return autoVibratoWaveforms[vibratoType](phase);
}

int8_t advanceModulatorPhase(int8_t phase, uint8_t speed) {
    int next = static_cast<int8_t>(phase + speed);
    if (next >= phaseHalf) next -= 2 * phaseHalf;
    return static_cast<int8_t>(next);
}

void applyVibrato(Channel* channel) {
    int phase = channel->vibratoPos;
    int value = vibratoWaveform(waveformBits(vibratoControl(channel->waveControl)), phase);
    int delta = ((channel->vibratoDepth * value) >> vibratoDepthShift) & vibratoDepthMask;
    channel->periodDelta = phase >= 0 ? -delta : delta;
    channel->updateFlags |= updateFrequency;
}

// Keeps volume + volumeDelta within 0..64 for volumes in that range; a volume
// above 64 (effect C) is pulled down to 64 on the rising half.
void applyTremolo(Channel* channel) {
    int phase = channel->tremoloPos;
    int value = tremoloWaveform(waveformBits(tremoloControl(channel->waveControl)), phase);
    int32_t delta = (channel->tremoloDepth * value) >> tremoloDepthShift;
    if (phase >= 0) {
        if (channel->volume + delta > tremoloVolumeCeiling) delta = tremoloVolumeCeiling - channel->volume;
        channel->volumeDelta = delta;
    } else {
        if (delta > channel->volume) delta = channel->volume;
        channel->volumeDelta = -delta;
    }
    channel->tremoloPos = advanceModulatorPhase(channel->tremoloPos, channel->tremoloSpeed);
    channel->updateFlags |= updateVolume;
}

void applyAutoVibrato(Channel* channel, const Instrument* instrument) {
    int sweep = instrument->vibratoSweep;
    int value = autoVibratoWaveform(instrument->vibratoType, channel->autoVibratoPos);
    value *= instrument->vibratoDepth;
    // The count is used before it grows: no offset on the first tick of a sweep.
    if (sweep != 0) value = channel->autoVibratoSweepCount * value / sweep;
    channel->periodDelta += value >> autoVibratoShift;

    channel->autoVibratoSweepCount += 1;
    if (channel->autoVibratoSweepCount > sweep) channel->autoVibratoSweepCount = sweep;
    channel->autoVibratoPos += instrument->vibratoRate;
    if (channel->autoVibratoPos >= autoVibratoPhaseCount) channel->autoVibratoPos -= autoVibratoPhaseCount;
    // Set on every tick, so every voice's frequency is recomputed on every tick.
    channel->updateFlags |= updateFrequency;
}

void applyTonePortamento(Channel* channel) {
    int32_t step = periodUnitsPerPortamentoStep * channel->portaSpeed;
    if (channel->period < channel->portaTarget) {
        channel->period += step;
        if (channel->period > channel->portaTarget) channel->period = channel->portaTarget;
    } else if (channel->period > channel->portaTarget) {
        channel->period -= step;
        if (channel->period < channel->portaTarget) channel->period = channel->portaTarget;
    }
    channel->updateFlags |= updateFrequency;
}

// x + 1 ticks with sound, then y + 1 silent ticks; the counter runs on across rows.
void applyTremor(Channel* channel) {
    if (channel->tremorCounter >= channel->tremorOn) channel->volumeDelta = -channel->volume;
    channel->tremorCounter = static_cast<uint8_t>(channel->tremorCounter + 1);
    if (channel->tremorCounter >= channel->tremorOn + channel->tremorOff) channel->tremorCounter = 0;
    channel->updateFlags |= updateVolume;
}
