// The channel-to-voice update: trigger and handover, volume, pan, frequency
// and stop, driven through updateVoice with hand-built channels.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <utility>
#include <vector>

#include "mixer/voice.h"
#include "mixer/voice_frequency.h"
#include "module/song.h"
#include "sequencer/channel.h"
#include "tests/support/test_sequencer.h"

namespace {

// Drives updateVoice with a hand-built channel, song and sample and reads the result back from the
// mixer's voice table. The fixture binds the channel to voice 3; a test changes some channel
// fields, picks update flags, and checks which voice fields moved. The mixer comes from
// testMixer() and is not owned by the fixture, so SetUp resets its voices before each test. Within
// a test the state carries over from one update to the next, including channel.voice, which a
// trigger can move to a partner voice 32 places away. Expected numbers are truncated, not rounded:
// this constant is 9739154.87 cut down.
constexpr uint32_t step100HzFrac = 9739154;  // 100 * 2^32 / 44100

// f * 2^32 / 44100, worked out independently of frequencyStep.
VoiceStep expectedStep(uint64_t frequency) {
    // The shift needs the 64-bit parameter: INT32_MAX shifted by 32 still fits. The high word of
    // the quotient is whole frames per output frame, the low word the fraction, so 88200 Hz gives
    // 2 and 0.
    const uint64_t step = (frequency << 32) / 44100;
    return {static_cast<uint32_t>(step >> 32), static_cast<uint32_t>(step)};
}

class VoiceUpdateTest : public ::testing::Test {
protected:
    // Sets every factor to its neutral value, so that a test changes just the one it is about:
    // full volume, envelope and fade-out, centre pan, a pan envelope of 32 that shifts nothing,
    // and period 4608, which is 8363 Hz in the linear table.
    void SetUp() override {
        resetVoices(testMixer());
        song.globalVolume = 64;
        song.flags = linearFrequencyFlag;
        channel.voice = &testMixer()->voices[3];
        channel.volume = 64;
        channel.volumeEnvelopeLevel = 64;
        channel.fadeoutVolume = fadeoutFull;
        channel.pan = 128;
        channel.panEnvelopeLevel = 32;
        channel.period = 4608;
        sample.data = frames.data();
        sample.length = 100;
        sample.loopStart = 0;
        sample.loopLength = 100;
        sample.loopMode = loopNone;
        // Same contents and same frame data, but another address: the handover test tells the two
        // samples apart by pointer.
        other = sample;
    }

    // Replaces the channel's flags instead of adding to them, so nothing is left pending from an
    // earlier call. The flags can be read back afterwards, since updateVoice may remove bits from
    // them.
    void update(uint8_t flags, Sample* played = nullptr) {
        channel.updateFlags = flags;
        updateVoice(testMixer(), &song, &channel, played != nullptr ? played : &sample);
    }

    // Holds 8 frames more than the sample length of 100 and must outlive both samples, which point
    // into it.
    std::vector<int16_t> frames = std::vector<int16_t>(108, 0);
    Sample sample{};
    Sample other{};
    Channel channel{};
    Song song{};
};

TEST_F(VoiceUpdateTest, ResetVoicesNumbersTheTableAndClearsEverythingElse) {
    // Fills the table with a non-zero pattern first, so that a field the reset forgets shows up in
    // the byte comparison.
    std::memset(testMixer()->voices, 0x5A, sizeof(testMixer()->voices));
    resetVoices(testMixer());
    for (int i = 0; i < voiceTableSize; ++i) {
        Voice expected{};
        expected.index = i;
        expected.stepInt = 1;
        // Comparing whole voices covers fields added to Voice later, without naming them here.
        EXPECT_EQ(0, std::memcmp(&expected, &testMixer()->voices[i], sizeof(Voice))) << "voice " << i;
    }
}

// The expected hertz are truncated: 14317056 / 1712 is 8362.77 and gives 8362.
struct FrequencyCase {
    const char* what;
    bool linear;
    int32_t period;
    int32_t periodDelta;
    int32_t hertz;
};

// The delta works in opposite directions. In the linear table it is added to the exponent, 768
// units to the octave, so +64 gives 8363 * 2^(64/768) = 8860. In the Amiga table it is added to
// the period, so 1712 + 288 = 2000 gives 14317056 / 2000 = 7158.
TEST_F(VoiceUpdateTest, FrequencyTablesGiveTheWorkedFrequenciesAndSteps) {
    const FrequencyCase cases[] = {
        {"linear base period", true, 4608, 0, 8363},
        {"linear, delta +64 raises the pitch", true, 4608, 64, 8860},
        {"linear, delta -64", true, 4608, -64, 7893},
        {"linear, one octave up", true, 3840, 0, 16726},
        {"Amiga period 1712", false, 1712, 0, 8362},
        {"Amiga, delta +288 lowers the pitch", false, 1712, 288, 7158},
    };
    for (const FrequencyCase& c : cases) {
        SCOPED_TRACE(c.what);
        song.flags = c.linear ? linearFrequencyFlag : 0;
        channel.period = c.period;
        channel.periodDelta = c.periodDelta;
        // Checks the table function by itself first, so that a wrong step below can be traced
        // either to the frequency or to its conversion.
        EXPECT_EQ(c.hertz, c.linear ? linearFrequency(c.period, c.periodDelta)
                                    : amigaFrequency(c.period, c.periodDelta));
        update(updateFrequency);
        const VoiceStep step = expectedStep(static_cast<uint64_t>(c.hertz));
        EXPECT_EQ(step.stepInt, testMixer()->voices[3].stepInt);
        EXPECT_EQ(step.stepFrac, testMixer()->voices[3].stepFrac);
    }
    channel.period = 4608;
    channel.periodDelta = 0;
    song.flags = linearFrequencyFlag;
    update(updateFrequency);
    EXPECT_EQ(0u, testMixer()->voices[3].stepInt);
    // The step for 8363 Hz as a literal, which also pins down expectedStep itself.
    EXPECT_EQ(814485521u, testMixer()->voices[3].stepFrac);
}

// Frequencies under 100 Hz, zero and negative ones included, all get the 100 Hz step, so a voice
// never stands still or runs backwards because of its frequency.
TEST_F(VoiceUpdateTest, StepOfWorkedFrequencies) {
    struct {
        int32_t hertz;
        uint32_t stepInt;
        uint32_t stepFrac;
    } const cases[] = {
        {44100, 1, 0}, {88200, 2, 0}, {100, 0, step100HzFrac},
        {99, 0, step100HzFrac}, {0, 0, step100HzFrac}, {-14317056, 0, step100HzFrac},
    };
    for (const auto& c : cases) {
        const VoiceStep step = frequencyStep(c.hertz, testMixer()->mixRate);
        EXPECT_EQ(c.stepInt, step.stepInt) << c.hertz << " Hz";
        EXPECT_EQ(c.stepFrac, step.stepFrac) << c.hertz << " Hz";
    }
}

TEST_F(VoiceUpdateTest, FrequenciesBelow100HzPlayAt100Hz) {
    song.flags = 0;
    for (int32_t period : {200000, -1712}) {  // 71 Hz and -8362 Hz
        // A value the update must overwrite; the expected 0 then proves that the step was written
        // and not skipped.
        testMixer()->voices[3].stepInt = 7;
        channel.period = period;
        update(updateFrequency);
        EXPECT_EQ(0u, testMixer()->voices[3].stepInt) << period;
        EXPECT_EQ(step100HzFrac, testMixer()->voices[3].stepFrac) << period;
    }
}

// The sum of period and delta decides, not the frequency it would give. With 100 and -100 the
// linear exponent would be 4608 - 100 - 100 = 4408, a usable value, yet the step stays as it was.
TEST_F(VoiceUpdateTest, ZeroPeriodSumSkipsTheFrequencyUpdateInBothTables) {
    for (uint16_t flags : {uint16_t{0}, linearFrequencyFlag}) {
        song.flags = flags;
        testMixer()->voices[3].stepInt = 5;
        testMixer()->voices[3].stepFrac = 77;
        channel.period = 100;
        channel.periodDelta = -100;
        // The volume flag is set as well, to show that the skip takes away its own bit and no
        // other.
        update(updateFrequency | updateVolume);
        EXPECT_EQ(5u, testMixer()->voices[3].stepInt);
        EXPECT_EQ(77u, testMixer()->voices[3].stepFrac);
        EXPECT_EQ(updateVolume, channel.updateFlags) << "only the frequency bit is removed";
    }
}

TEST_F(VoiceUpdateTest, ExtremePeriodsGiveBoundedSteps) {
    // The cap is INT32_MAX Hz, which at 44100 Hz is a step of 48695 whole frames and a fraction.
    const VoiceStep capped = expectedStep(INT32_MAX);
    // Linear: a fine portamento without limit drives the exponent far up.
    for (auto [period, delta] : {std::pair{INT32_MIN, INT32_MAX}, std::pair{-1000000, 0}, std::pair{0, 200000}}) {
        song.flags = linearFrequencyFlag;
        channel.period = period;
        channel.periodDelta = delta;
        EXPECT_EQ(maxVoiceFrequency, linearFrequency(period, delta));
        update(updateFrequency);
        EXPECT_EQ(capped.stepInt, testMixer()->voices[3].stepInt);
        EXPECT_EQ(capped.stepFrac, testMixer()->voices[3].stepFrac);
    }
    // The last exponent below 2^31 Hz is taken as it is, the next one is capped.
    EXPECT_EQ(2147271494, linearFrequency(4608 - 13801, 0));
    // 13801 units are 23 short of 18 octaves and land just under 2^31; one unit more passes it.
    EXPECT_EQ(maxVoiceFrequency, linearFrequency(4608 - 13802, 0));
    // The other end: an exponent near -2^32 gives a frequency that truncates to 0.
    EXPECT_EQ(0, linearFrequency(INT32_MAX, INT32_MIN));
    // Amiga: the largest and most negative quotients, and sums beyond int32.
    EXPECT_EQ(14317056, amigaFrequency(1, 0));
    EXPECT_EQ(-14317056, amigaFrequency(0, -1));
    EXPECT_EQ(0, amigaFrequency(INT32_MIN, -1));
    // The sum has to be formed in more than 32 bits. Wrapped, it would be -2 and give -7158528
    // instead of 0.
    EXPECT_EQ(0, amigaFrequency(INT32_MAX, INT32_MAX));
}

// Volumes, envelope and global volume are full at 64. Volume and delta are summed before the other
// factors apply.
struct VolumeCase {
    const char* what;
    int32_t volume;
    int32_t volumeDelta;
    int32_t envelope;
    int32_t fadeout;
    int32_t global;
    int32_t expected;
};

// Full scale is 127.5, and truncation comes once, at the end: 127.5 * 32/64 * 16/64 = 15.94 gives
// 15. Nothing clamps the result, so volume 255 gives 127.5 * 255/64 = 508.
TEST_F(VoiceUpdateTest, VolumeIsTheTruncatedProductOfTheChannelFactors) {
    const VolumeCase cases[] = {
        {"everything full: 127.5", 64, 0, 64, fadeoutFull, 64, 127},
        {"half channel volume: 63.75", 32, 0, 64, fadeoutFull, 64, 63},
        {"faded out", 64, 0, 64, 0, 64, 0},
        {"tremolo delta counts", 60, 4, 64, fadeoutFull, 64, 127},
        {"envelope and global volume", 64, 0, 32, fadeoutFull, 16, 15},
        {"half fade-out", 64, 0, 64, 32768, 64, 63},
        {"unclamped effect 12 volume 255", 255, 0, 64, fadeoutFull, 64, 508},
    };
    // Set once ahead of the loop: the volume updates below reuse the pan stored in the voice.
    channel.pan = 255;
    update(updatePan);
    for (const VolumeCase& c : cases) {
        SCOPED_TRACE(c.what);
        channel.volume = c.volume;
        channel.volumeDelta = c.volumeDelta;
        channel.volumeEnvelopeLevel = c.envelope;
        channel.fadeoutVolume = c.fadeout;
        song.globalVolume = c.global;
        update(updateVolume);
        EXPECT_EQ(c.expected, testMixer()->voices[3].volume);
        EXPECT_EQ(c.expected, testMixer()->voices[3].leftGain);  // pan 255: all of it to the left
        EXPECT_EQ(0, testMixer()->voices[3].rightGain);
    }
}

// finalPan is the pan after envelope and clamp; the gains are worked out from it and a volume of
// 127.
struct PanCase {
    const char* what;
    int32_t pan;
    int32_t envelope;
    int32_t finalPan;
    int32_t leftGain;
    int32_t rightGain;
};

// The envelope moves the pan by (envelope - 32) * depth, where depth is (128 - |pan - 128|) / 32
// cut to a whole number. Pan 96 has depth 3, so envelope 40 adds 8 * 3 and gives 120. The left
// gain is then 127 * 120 / 255 = 59 and the right 127 * 135 / 255 = 67, each truncated, so the two
// may add up to less than the volume.
TEST_F(VoiceUpdateTest, PanWithEnvelopeDepthAndGains) {
    const PanCase cases[] = {
        {"pan 255: left only", 255, 32, 255, 127, 0},
        {"pan 0: right only", 0, 32, 0, 0, 127},
        {"pan 128: nearly equal", 128, 32, 128, 63, 63},
        {"pan 64", 64, 32, 64, 31, 95},
        {"full envelope on 128 clamps at 255", 128, 64, 255, 127, 0},
        {"full envelope on 200: depth 1", 200, 64, 232, 115, 11},
        {"envelope 0 on 128: 128 - 128", 128, 0, 0, 0, 127},
        {"depth 0 at pan 255", 255, 64, 255, 127, 0},
        {"depth 0 at pan 0", 0, 0, 0, 0, 127},
        {"depth 3 at pan 96", 96, 40, 120, 59, 67},
        {"unclamped slide above 255", 300, 32, 255, 127, 0},
        {"unclamped slide below 0", -40, 0, 0, 0, 127},
    };
    update(updateVolume);
    // Every gain in the table assumes this volume, so the test stops here if it differs.
    ASSERT_EQ(127, testMixer()->voices[3].volume);
    for (const PanCase& c : cases) {
        SCOPED_TRACE(c.what);
        channel.pan = c.pan;
        channel.panEnvelopeLevel = c.envelope;
        update(updatePan);
        EXPECT_EQ(c.finalPan, testMixer()->voices[3].pan);
        EXPECT_EQ(c.leftGain, testMixer()->voices[3].leftGain);
        EXPECT_EQ(c.rightGain, testMixer()->voices[3].rightGain);
    }
}

// Either flag recomputes both gains from what the voice holds at that moment, so the order in
// which volume and pan arrive does not matter.
TEST_F(VoiceUpdateTest, GainsUseTheLatestVolumeAndPan) {
    channel.pan = 64;
    update(updatePan);  // volume still 0
    EXPECT_EQ(0, testMixer()->voices[3].leftGain);
    EXPECT_EQ(0, testMixer()->voices[3].rightGain);
    update(updateVolume);  // the pan of the last pan update
    EXPECT_EQ(31, testMixer()->voices[3].leftGain);
    EXPECT_EQ(95, testMixer()->voices[3].rightGain);
    channel.volume = 32;
    channel.pan = 255;
    update(updateVolume | updatePan);  // volume first, then pan
    // 63 needs both new values: the old volume with the new pan would give 127, the new volume
    // with the old pan 15.
    EXPECT_EQ(63, testMixer()->voices[3].leftGain);
    EXPECT_EQ(0, testMixer()->voices[3].rightGain);
}

// A voice without a sample has nothing to fade out, so the trigger reuses it instead of moving to
// the partner.
TEST_F(VoiceUpdateTest, TriggerOnAnIdleVoiceStartsOnTheSameVoice) {
    Voice& voice = testMixer()->voices[3];
    voice.startOffset = 40;
    // Leftover ramp state that the trigger must clear, so that the new note ramps up from silence.
    voice.rampLeft = 500;
    voice.rampRight = 600;
    voice.rampRemaining = 9;
    voice.positionFrac = 123;
    update(updateTrigger);
    EXPECT_EQ(&testMixer()->voices[3], channel.voice);
    EXPECT_EQ(&sample, voice.sample);
    EXPECT_EQ(40, voice.position);
    EXPECT_EQ(0u, voice.positionFrac);
    // The offset is used up by the trigger and does not reach the next note.
    EXPECT_EQ(0u, voice.startOffset);
    EXPECT_EQ(1, voice.direction);
    EXPECT_EQ(0u, voice.rampLeft);
    EXPECT_EQ(0u, voice.rampRight);
    EXPECT_EQ(0, voice.rampRemaining);
    EXPECT_EQ(nullptr, testMixer()->voices[35].sample);
}

// The limit is the loop end, 70, not the sample length of 100. The comparison must be unsigned:
// 0xFFFFFFFF read as -1 would pass as a small offset.
TEST_F(VoiceUpdateTest, StartOffsetAtTheLoopEndStartsAtFrameZero) {
    sample.loopMode = loopForward;
    sample.loopStart = 20;
    sample.loopLength = 50;  // loop end 70
    for (auto [offset, expected] : {std::pair{70u, 0}, std::pair{69u, 69}, std::pair{0xFFFFFFFFu, 0}}) {
        // Makes the voice idle again. Without it the second trigger would find voice 3 sounding
        // and start the note on voice 35.
        resetVoices(testMixer());
        channel.voice = &testMixer()->voices[3];
        testMixer()->voices[3].startOffset = offset;
        update(updateTrigger);
        EXPECT_EQ(expected, testMixer()->voices[3].position) << offset;
    }
}

// A trigger on a sounding voice copies its settings to the partner, starts the new note there and
// lets the old voice fade to zero gain, which avoids a click. The next trigger goes back the same
// way.
TEST_F(VoiceUpdateTest, TriggerOnASoundingVoiceHandsItOverAndBack) {
    update(updateTrigger | updateVolume | updatePan | updateFrequency);
    Voice& first = testMixer()->voices[3];
    // Puts the voice in the middle of a note, as mixing would. The ramp values are gains with 8
    // fraction bits, so 63 * 256 means the ramp has reached gain 63.
    first.position = 17;
    first.positionFrac = 0x80000000u;
    first.rampLeft = 63 * 256;
    first.rampRight = 63 * 256;
    const Voice before = first;

    // Changed without the frequency flag, so the new voice must still take over the old step.
    channel.period = 3840;
    first.startOffset = 5;  // stored by the row into the sounding voice on this tick
    update(updateTrigger, &other);
    ASSERT_EQ(&testMixer()->voices[35], channel.voice);
    const Voice& second = testMixer()->voices[35];
    EXPECT_EQ(35, second.index);
    EXPECT_EQ(&other, second.sample);
    EXPECT_EQ(5, second.position) << "the stored offset applies to the new note";
    EXPECT_EQ(0u, second.positionFrac);
    EXPECT_EQ(0u, second.rampLeft);
    EXPECT_EQ(0, second.rampRemaining);
    EXPECT_EQ(before.stepInt, second.stepInt) << "no frequency flag: the old step";
    EXPECT_EQ(before.stepFrac, second.stepFrac);
    EXPECT_EQ(before.pan, second.pan);
    EXPECT_EQ(before.volume, second.volume);
    EXPECT_EQ(before.leftGain, second.leftGain);
    EXPECT_EQ(before.rightGain, second.rightGain);

    EXPECT_EQ(3, first.index);
    EXPECT_EQ(&sample, first.sample) << "the old voice plays on while it fades";
    EXPECT_EQ(17, first.position);
    EXPECT_EQ(0x80000000u, first.positionFrac);
    EXPECT_EQ(0, first.volume);
    EXPECT_EQ(0, first.leftGain);
    EXPECT_EQ(0, first.rightGain);
    EXPECT_EQ(63u * 256, first.rampLeft) << "it fades out from its effective gains";

    // Voice 3 still holds its fading sample, yet it is taken over at once; the new note does not
    // wait for the fade.
    update(updateTrigger | updateFrequency);
    ASSERT_EQ(&testMixer()->voices[3], channel.voice) << "the second handover returns to voice 3";
    EXPECT_EQ(3, testMixer()->voices[3].index);
    EXPECT_EQ(&sample, testMixer()->voices[3].sample);
    EXPECT_EQ(0, testMixer()->voices[3].position);
    EXPECT_EQ(expectedStep(16726).stepFrac, testMixer()->voices[3].stepFrac);
    EXPECT_EQ(&other, testMixer()->voices[35].sample);
    EXPECT_EQ(0, testMixer()->voices[35].leftGain);
}

TEST_F(VoiceUpdateTest, HandoverOfAHighVoiceGoesToItsLowPartner) {
    channel.voice = &testMixer()->voices[40];
    // A sample is what makes a voice count as sounding; without one the trigger would stay on
    // voice 40.
    testMixer()->voices[40].sample = &sample;
    update(updateTrigger);
    EXPECT_EQ(&testMixer()->voices[8], channel.voice);
    EXPECT_EQ(8, testMixer()->voices[8].index);
}

TEST_F(VoiceUpdateTest, OffsetBeyondEndStopsTheVoiceAtOnce) {
    update(updateTrigger | updateVolume);
    testMixer()->voices[3].position = 30;
    testMixer()->voices[3].positionFrac = 99;
    // A pending offset that must go too, or the next trigger would start at frame 12.
    testMixer()->voices[3].startOffset = 12;
    update(updateOffsetBeyondEnd);
    EXPECT_EQ(&testMixer()->voices[3], channel.voice);
    EXPECT_EQ(nullptr, testMixer()->voices[3].sample);
    EXPECT_EQ(0, testMixer()->voices[3].position);
    EXPECT_EQ(0u, testMixer()->voices[3].positionFrac);
    EXPECT_EQ(0u, testMixer()->voices[3].startOffset);
    EXPECT_EQ(127, testMixer()->voices[3].volume) << "no fade-out, the settings stay";
    EXPECT_EQ(nullptr, testMixer()->voices[35].sample) << "no other voice starts";
}

TEST_F(VoiceUpdateTest, FlagsNotSetLeaveTheVoiceAlone) {
    update(updateTrigger | updateVolume | updatePan | updateFrequency);
    const Voice before = testMixer()->voices[3];
    channel.volume = 10;
    channel.pan = 0;
    // New volume, pan and period that must not reach the voice while no flag announces them.
    channel.period = 1000;
    update(0);
    EXPECT_EQ(0, std::memcmp(&before, &testMixer()->voices[3], sizeof(Voice)));
}

}  // namespace
