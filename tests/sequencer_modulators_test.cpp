// Periods and modulator waveforms against the player's worked values.
#include <gtest/gtest.h>

#include <vector>

#include "sequencer/channel.h"
#include "sequencer/modulators.h"

namespace {

// Pins exact integer results of the pitch and modulation arithmetic, first for the pure functions
// from note or phase to value, then for the apply functions that turn those values into channel
// state. An apply function reads settings and phase from a Channel, writes a period, a period
// offset or a volume offset, and sets the matching bit in updateFlags. Table cases start from a
// zeroed Channel, so flags can be compared for equality. The sweep and tremor checks instead keep
// one Channel across calls, because their counters must carry from tick to tick.
struct PeriodCase {
    int note;
    int finetune;
    int period;
};

// Twelve notes up halve the period: 27392 at note 0 is 1712 at note 48. Finetune counts in 1/128
// of a semitone, and a negative value lengthens the period, so {48, -128} is a full semitone lower
// in pitch.
TEST(AmigaPeriod, WorkedValues) {
    const PeriodCase cases[] = {
        {48, 0, 1712},  {48, 127, 1616}, {48, -128, 1813}, {0, 0, 27392}, {0, -1, 27404},
        {1, -1, 25866}, {95, 0, 113},    {12, 0, 13696},   {24, 0, 6848}, {36, 0, 3424},
        {60, 0, 856},   {72, 0, 428},    {84, 0, 214},
    };
    for (const PeriodCase& c : cases) {
        EXPECT_EQ(amigaPeriod(c.note, c.finetune), c.period)
            << "note " << c.note << " finetune " << c.finetune;
    }
}

// Arpeggio asks for notes above 95 (realNote + 15, realNote up to 255): periods fall toward 0.
TEST(AmigaPeriod, NotesBeyondTheTableStayDefined) {
    EXPECT_EQ(amigaPeriod(270, 0), 0);
    EXPECT_GE(amigaPeriod(255, -128), 0);
}

// Shared by the three waveform tests. The vibrato and tremolo tables use phases -32..31, the
// auto-vibrato table 0..255.
struct WaveCase {
    int selector;
    int phase;
    int value;
};

// Values are magnitudes from 0 to 255 even for negative phases; the caller applies the sign. The
// ramp is not symmetric: phase 31 gives 31 * 8 = 248, while phase -1 gives 255 - 248 = 7 and phase
// -32 gives 255.
TEST(VibratoWaveform, SineRampSquare) {
    const WaveCase cases[] = {
        {0, 0, 0},   {0, 1, 25},    {0, 4, 97},    {0, 8, 181},  {0, 15, 254}, {0, 16, 255},
        {0, -16, 255}, {0, -32, 0}, {1, 0, 0},     {1, 31, 248}, {1, -1, 7},   {1, -16, 127},
        {1, -32, 255}, {2, 5, 255}, {3, -20, 255},  // vibrato waveform 3 is the square
    };
    for (const WaveCase& c : cases) {
        EXPECT_EQ(vibratoWaveform(c.selector, c.phase), c.value)
            << "waveform " << c.selector << " phase " << c.phase;
    }
}

// Selector 3 is where the two waveform functions differ: at phase -16 the sine and the square both
// give 255, so only the phase 8 case, 181, tells them apart.
TEST(TremoloWaveform, ThreeIsTheSine) {
    const WaveCase cases[] = {
        {0, 8, 181}, {3, 8, 181},  {3, -16, 255}, {1, 31, 248},
        {1, -1, 7},  {1, -32, 255}, {2, -5, 255},
    };
    for (const WaveCase& c : cases) {
        EXPECT_EQ(tremoloWaveform(c.selector, c.phase), c.value)
            << "waveform " << c.selector << " phase " << c.phase;
    }
}

// Unlike the other two waveforms, these values carry their own sign and span -64..64. The ramps
// halve the phase and round down, so type 2 at phase 1 and type 3 at phase 255 both turn -1/2 into
// -1. Type 3 still gives +64 at phase 128 and changes sign at 129.
TEST(AutoVibratoWaveform, AllTypes) {
    const WaveCase cases[] = {
        {0, 0, 0},    {0, 1, 1},     {0, 16, 24},    {0, 32, 45},  {0, 64, 63},  {0, 128, 0},
        {0, 129, -1}, {0, 192, -63}, {0, 255, -1},   {1, 0, 64},   {1, 127, 64}, {1, 128, -64},
        {2, 0, 0},    {2, 1, -1},    {2, 127, -64},  {2, 128, 64}, {2, 255, 0},  {3, 0, 0},
        {3, 2, 1},    {3, 127, 63},  {3, 128, 64},   {3, 129, -64}, {3, 255, -1},
        {4, 64, 0},   {255, 64, 0},  // no waveform beyond type 3
    };
    for (const WaveCase& c : cases) {
        EXPECT_EQ(autoVibratoWaveform(c.selector, c.phase), c.value)
            << "type " << c.selector << " phase " << c.phase;
    }
}

// The sign of the phase selects the half wave, so stepping past 31 must land on the negative side:
// 20 + 12 = 32 becomes -32.
TEST(ModulatorPhase, StaysWithinMinus32To31) {
    EXPECT_EQ(advanceModulatorPhase(31, 1), -32);
    EXPECT_EQ(advanceModulatorPhase(20, 11), 31);
    EXPECT_EQ(advanceModulatorPhase(20, 12), -32);
    EXPECT_EQ(advanceModulatorPhase(-32, 15), -17);
    EXPECT_EQ(advanceModulatorPhase(5, 0), 5);
}

// A positive phase lowers the period. The low two bits are cleared before the sign is applied: 119
// becomes 116 and then -116, whereas clearing them in -119 would give -120.
TEST(ApplyVibrato, DepthAndSign) {
    struct Case {
        uint8_t waveControl;
        uint8_t depth;
        int8_t phase;
        int32_t periodDelta;
    };
    const Case cases[] = {
        {0, 15, 16, -116},  // 3825 >> 5 = 119, low bits cleared
        {0, 15, -16, 116},  // negative phases raise the linear pitch
        {2, 1, 3, -4},      // square: 255 >> 5 = 7 -> 4
        {0, 15, -32, 0},    // sine at -32 is 0
        {1, 15, -32, 116},  // ramp at -32 is 255
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.waveControl;
        channel.vibratoDepth = c.depth;
        channel.vibratoPos = c.phase;
        channel.periodDelta = 1000;  // replaced, not added to
        applyVibrato(&channel);
        EXPECT_EQ(channel.periodDelta, c.periodDelta) << "phase " << int(c.phase);
        EXPECT_EQ(channel.updateFlags, updateFrequency);
        EXPECT_EQ(channel.vibratoPos, c.phase) << "vibrato does not advance its own phase";
    }
}

// Here a positive phase raises the volume, and the offset is limited so that volume plus offset
// stays within 0..64. The square gives 255 * 15 = 3825, >> 6 = 59.
TEST(ApplyTremolo, LimitsAndPhase) {
    struct Case {
        int32_t volume;
        int8_t phase;
        int32_t volumeDelta;
    };
    const Case cases[] = {
        {60, 5, 4},     // d = 59 limited to 64 - 60
        {60, -5, -59},
        {30, -5, -30},  // never below 0
        {100, 5, -36},  // a volume above 64 (effect C) is pulled down to 64
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = 0x20;  // square tremolo
        channel.tremoloDepth = 15;
        channel.tremoloSpeed = 30;   // 8-bit phase arithmetic, wrapped into -32..31
        channel.tremoloPos = c.phase;
        channel.volume = c.volume;
        applyTremolo(&channel);
        EXPECT_EQ(channel.volumeDelta, c.volumeDelta) << "volume " << c.volume;
        // The offset comes from the phase before this step: -5 gives a negative offset although
        // the phase ends at 25.
        EXPECT_EQ(channel.tremoloPos, advanceModulatorPhase(c.phase, 30));
        EXPECT_EQ(channel.updateFlags, updateVolume);
    }
}

// A sweep of 0 gives full depth from the first tick, and a rate of 0 holds the phase still, so a
// test can stay on one point of the wave.
Instrument autoVibratoInstrument(uint8_t type, uint8_t sweep, uint8_t depth, uint8_t rate) {
    Instrument instrument{};
    instrument.vibratoType = type;
    instrument.vibratoSweep = sweep;
    instrument.vibratoDepth = depth;
    instrument.vibratoRate = rate;
    return instrument;
}

TEST(ApplyAutoVibrato, AddsToTheEffectsOffset) {
    Instrument sine = autoVibratoInstrument(0, 0, 15, 0);
    Channel channel{};
    channel.autoVibratoPos = 64;
    channel.periodDelta = 100;
    applyAutoVibrato(&channel, &sine);
    EXPECT_EQ(channel.periodDelta, 114);  // 63 * 15 = 945, >> 6 = 14

    channel.autoVibratoPos = 192;
    channel.periodDelta = 0;
    applyAutoVibrato(&channel, &sine);
    EXPECT_EQ(channel.periodDelta, -15);  // -945 >> 6 rounds down
}

// The sweep scales the product before the final shift: at tick 7, 945 * 7 / 10 = 661, >> 6 = 10,
// while scaling the finished 14 would give 9.
TEST(ApplyAutoVibrato, SweepReachesFullDepthOnTheEleventhTick) {
    Instrument sine = autoVibratoInstrument(0, 10, 15, 0);
    Channel channel{};
    channel.autoVibratoPos = 64;
    const std::vector<int32_t> expected = {0, 1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 14, 14};
    for (size_t tick = 0; tick < expected.size(); ++tick) {
        // The offset is added to what is already there, so without this reset the ticks would
        // accumulate.
        channel.periodDelta = 0;
        applyAutoVibrato(&channel, &sine);
        EXPECT_EQ(channel.periodDelta, expected[tick]) << "tick " << tick;
    }
    // The counter stops at the sweep length, which keeps the depth at its full value from then on.
    EXPECT_EQ(channel.autoVibratoSweepCount, 10);
}

TEST(ApplyAutoVibrato, FrequencyBitAndPhaseEvenWithoutWaveform) {
    Instrument none = autoVibratoInstrument(7, 0, 15, 200);
    Channel channel{};
    channel.autoVibratoPos = 100;
    channel.periodDelta = -3;
    applyAutoVibrato(&channel, &none);
    EXPECT_EQ(channel.periodDelta, -3);
    EXPECT_EQ(channel.updateFlags, updateFrequency);
    EXPECT_EQ(channel.autoVibratoPos, 44);  // 300 - 256

    Channel silent{};
    applyAutoVibrato(&silent, &silentInstrument);
    EXPECT_EQ(silent.updateFlags, updateFrequency) << "set on every tick for every channel";
}

// One tick moves the period by four times the speed, 255 * 4 = 1020 in the last case, and never
// past the target. The frequency bit is set even when the period is already there.
TEST(ApplyTonePortamento, StopsAtTheTarget) {
    struct Case {
        int32_t period;
        int32_t target;
        uint8_t speed;
        int32_t after;
    };
    const Case cases[] = {
        {1000, 990, 5, 990},  // 980 is past the target
        {980, 1000, 2, 988},
        {1000, 1000, 9, 1000},
        {100, 2000, 255, 1120},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.period = c.period;
        channel.portaTarget = c.target;
        channel.portaSpeed = c.speed;
        applyTonePortamento(&channel);
        EXPECT_EQ(channel.period, c.after) << c.period << " toward " << c.target;
        EXPECT_EQ(channel.updateFlags, updateFrequency);
    }
}

// The channel outlives the loop so that the tremor's position in its cycle carries over from one
// tick to the next.
std::vector<int32_t> tremorDeltas(uint8_t on, uint8_t off, int ticks) {
    Channel channel{};
    channel.volume = 50;
    channel.tremorOn = on;
    channel.tremorOff = off;
    std::vector<int32_t> deltas;
    for (int i = 0; i < ticks; ++i) {
        // Clearing the offset first shows what this tick's call does by itself; a silent tick
        // offsets the whole volume, -50.
        channel.volumeDelta = 0;
        applyTremor(&channel);
        deltas.push_back(channel.volumeDelta);
    }
    return deltas;
}

TEST(ApplyTremor, Cycles) {
    // T21: three ticks with sound, two silent.
    EXPECT_EQ(tremorDeltas(3, 2, 7), (std::vector<int32_t>{0, 0, 0, -50, -50, 0, 0}));
    // A tremor that was never set is silent on every tick.
    EXPECT_EQ(tremorDeltas(0, 0, 3), (std::vector<int32_t>{-50, -50, -50}));
}

}  // namespace
