// Small hand-checked spans of the voice mixer: the end of a sample, loop
// wraps, ping-pong turns, volume ramps and their bookkeeping.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "mixer/mix_kernel.h"
#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "mixer/volume_ramp.h"
#include "module/song.h"
#include "sequencer/channel.h"
#include "tests/support/kernel_runs.h"
#include "tests/support/test_sequencer.h"

namespace {

// Drives mixVoices on a shared mixer and compares the frames and the voice state it leaves with
// values worked out here. A test builds a TestSample, points a voice at it with startVoice, mixes
// into frames of known content and checks the sums, position, direction and ramp fields. MixTest
// repeats its tests for the kernel and skip settings of kernelRuns(). Floats are compared exactly,
// so the expected values must round to float at the same points as the mixer. A voice keeps a
// pointer to the sample, which must outlive the mixing calls.
constexpr float gainToFactor = 1.0f / 255.0f;
constexpr uint32_t fullFraction = 0xFFFFFFFFu;
constexpr uint32_t halfFraction = 0x80000000u;
constexpr float untouched = 0.25f;  // what the frames hold before a call
// Interpolation reads the frame after the current one, so there must be readable frames past the
// last one.
constexpr int guardFrames = 8;

// A sample as the loader leaves it: length + 8 frames, zeros after the data,
// the guard frame at the loop end.
struct TestSample {
    // Owns the data that sample.data points to. It must not be resized after construction, or that
    // pointer would dangle.
    std::vector<int16_t> frames;
    Sample sample{};

    TestSample(std::vector<int16_t> data, uint8_t loopMode, uint32_t loopStart, uint32_t loopLength) {
        // Taken before the move below, which leaves data without its frames.
        const uint32_t length = static_cast<uint32_t>(data.size());
        frames = std::move(data);
        frames.resize(length + guardFrames, 0);
        // Without a loop the start and length passed in are ignored and the range covers the whole
        // sample, so callers can pass 0, 0.
        if (loopMode == loopNone) {
            loopStart = 0;
            loopLength = length;
        }
        const uint32_t loopEnd = loopStart + loopLength;
        // The guard overwrites real data when the sample goes on past its loop. With 40 frames
        // holding their index and loop 10..30, frame 30 becomes 10, so position 29.5 reads 19.5.
        // Expected values must therefore come from frames, not from the test's own copy of the
        // data.
        if (loopMode == loopForward) frames[loopEnd] = frames[loopStart];
        // Repeating the last loop frame makes positions between 29 and 30 read as frame 29, which
        // is where a turn at the end lands.
        if (loopMode == loopPingPong) frames[loopEnd] = frames[loopEnd - 1];
        sample.data = length != 0 ? frames.data() : nullptr;
        sample.length = length;
        sample.loopStart = loopStart;
        sample.loopLength = loopLength;
        sample.loopMode = loopMode;
        sample.bits = 16;
    }
    // A copy's sample.data would still point into the first object's vector. Declaring this also
    // keeps the compiler from supplying a move constructor.
    TestSample(const TestSample&) = delete;
};

// Frame i holds i: with gain 255 (factor exactly 1.0) a frame's output is
// the position it was read at.
std::vector<int16_t> rampOfFrames(int count) {
    std::vector<int16_t> data(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) data[static_cast<size_t>(i)] = static_cast<int16_t>(i);
    return data;
}

std::vector<int16_t> constantFrames(int count, int16_t value) {
    return std::vector<int16_t>(static_cast<size_t>(count), value);
}

// The expected value at a position, read from the sample with its guard frames. The lowest
// fraction bit is dropped: 0x80000000 becomes 0x40000000 / 2^31 = 0.5, and fractions 0 and 1 give
// the same result. The frame must not be negative, so position -1 needs its expected value written
// out.
double interpolateAt(const TestSample& s, int64_t frame, uint32_t fraction) {
    const double first = s.frames[static_cast<size_t>(frame)];
    const double second = s.frames[static_cast<size_t>(frame + 1)];
    return first + static_cast<double>(fraction >> 1) / 2147483648.0 * (second - first);
}

// The product is formed in double and rounded to float once. For gain 255 it comes out slightly
// above 1 and rounds to exactly 1.0f, which lets tests compare output with sample values directly.
float plainFactor(int32_t gain) {
    return static_cast<float>(gain * static_cast<double>(gainToFactor));
}

// A sounding voice whose last ramp has completed.
Voice& startVoice(int index, TestSample& s, int32_t position, uint32_t fraction, uint32_t stepInt,
                  uint32_t stepFrac, int32_t leftGain, int32_t rightGain) {
    // Fields not set below, rampRemaining among them, keep what the voice held before, so a test
    // that starts a voice repeatedly calls resetVoices first.
    Voice& voice = testMixer()->voices[index];
    voice.sample = &s.sample;
    voice.position = position;
    voice.positionFrac = fraction;
    voice.stepInt = stepInt;
    voice.stepFrac = stepFrac;
    // 1 moves forward, 2 backward.
    voice.direction = 1;
    voice.leftGain = leftGain;
    voice.rightGain = rightGain;
    // A target equal to the gain and an effective gain equal to it as well mean that no ramp
    // starts. Tests that want a ramp change rampLeft or rampRight afterwards.
    voice.rampTargetLeft = leftGain;
    voice.rampTargetRight = rightGain;
    // The effective gain counts in 1/256 of a gain step: 127 becomes 32512.
    voice.rampLeft = static_cast<uint32_t>(leftGain) * 256;
    voice.rampRight = static_cast<uint32_t>(rightGain) * 256;
    return voice;
}

class MixTest : public ::testing::TestWithParam<KernelRun> {
protected:
    void SetUp() override {
        resetVoices(testMixer());
        mixKernelSelect(GetParam().kernel);
        mixSetSilentVoiceSkip(GetParam().skipSilent);
    }
    // The test's samples are gone by now, as they are locals of its body, so the voices are reset
    // before anything else can mix them. The kernel and the skip setting outlive the test and are
    // put back too.
    void TearDown() override {
        resetVoices(testMixer());
        mixKernelSelect(mixKernelBest());
        mixSetSilentVoiceSkip(true);
    }

    // The mixer adds to what the frames hold. Starting from a value other than 0 shows both a
    // frame that was overwritten and one that was cleared.
    std::vector<MixFrame> frames(int count) { return std::vector<MixFrame>(static_cast<size_t>(count), {untouched, untouched}); }
};

TEST_P(MixTest, EmptyCallsLeaveFramesAndVoicesAlone) {
    TestSample s(constantFrames(50, 1000), loopForward, 0, 50);
    startVoice(0, s, 3, 0, 1, 0, 127, 127);
    const Voice before = testMixer()->voices[0];
    std::vector<MixFrame> out = frames(4);
    // The voice is audible and looped, so treating any of these counts as a length would change it
    // or the frames. Negative counts must act like 0.
    for (int count : {0, -1, -884}) mixVoices(testMixer(), out.data(), count);
    for (const MixFrame& frame : out) {
        EXPECT_EQ(untouched, frame.left);
        EXPECT_EQ(untouched, frame.right);
    }
    // Comparing the bytes covers the ramp fields as well as the position.
    EXPECT_EQ(0, std::memcmp(&before, &testMixer()->voices[0], sizeof(Voice)));
}

TEST_P(MixTest, IdleAndSilentVoicesAddNothing) {
    testMixer()->voices[0].leftGain = 127;  // no sample: skipped whatever its gains
    testMixer()->voices[1].sample = &silentSample;
    testMixer()->voices[1].direction = 1;
    testMixer()->voices[1].leftGain = 127;
    testMixer()->voices[1].rightGain = 127;
    std::vector<MixFrame> out = frames(16);
    mixVoices(testMixer(), out.data(), 16);
    for (const MixFrame& frame : out) {
        EXPECT_EQ(untouched, frame.left);
        EXPECT_EQ(untouched, frame.right);
    }
    // The voice has non-zero gains, so it is the sample, not silence by gain, that stops it.
    EXPECT_EQ(nullptr, testMixer()->voices[1].sample) << "silentSample stops its voice on the first call";
    EXPECT_EQ(0, testMixer()->voices[1].position);
}

// Voices with both gains 0 and no ramp to run, as handed-over voices end up:
// skipped or mixed, they leave the frames alone and end in the same state,
// through loop wraps, ping-pong turns, the end of a sample, a ramp set-up
// that finds nothing to ramp (an effective gain below 1), and the position
// just before frame 0.
TEST_P(MixTest, SilentVoicesMoveAsMixingMovesThem) {
    struct Case {
        const char* what;
        uint8_t loopMode;
        int32_t position;
        uint32_t fraction;
        int32_t direction;
        uint32_t stepInt;
        uint32_t stepFrac;
        uint32_t rampLeft;       // effective gain x 256
        int32_t rampRemaining;   // with targets that no longer match: no ramp goes on
    };
    // A rampLeft of 255 is an effective gain of 255/256, whose whole part is 0 like the gain
    // itself, so there is nothing to ramp. In the backward case, 1.0 with step 0.5 reaches 0.0
    // after two frames and turns to 2^-32 below frame 0. The huge step crosses the 20-frame loop
    // more than two thousand times per frame.
    const Case cases[] = {
        {"forward loop, odd step", loopForward, 3, halfFraction, 1, 1, 0x9E3779B9u, 0, 0},
        {"ping-pong from the end", loopPingPong, 29, 0, 1, 2, 0x12345678u, 255, 7},
        {"ping-pong backward onto a loop start of 0", loopPingPong, 1, 0, 2, 0, halfFraction, 17, 0},
        {"no loop: stops at the end", loopNone, 0, 0x40000000u, 1, 0, 0xF0000000u, 0, 100},
        {"huge step", loopPingPong, 12, 0, 1, 48695, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> data = rampOfFrames(40);
        data[0] = -1200;
        // Both choices end the loop at frame 30; only the backward case needs a start of 0 to get
        // below the data.
        const uint32_t loopStart = c.direction == 2 ? 0 : 10;
        TestSample s(data, c.loopMode, loopStart, 30 - loopStart);
        Voice voiceAfter[2];
        std::vector<MixFrame> out[2];
        for (bool skip : {true, false}) {
            resetVoices(testMixer());
            // Overrides the fixture's setting, since each case compares both. It is put back after
            // the two runs.
            mixSetSilentVoiceSkip(skip);
            Voice& voice = startVoice(5, s, c.position, c.fraction, c.stepInt, c.stepFrac, 0, 0);
            voice.direction = c.direction;
            voice.rampLeft = c.rampLeft;
            // With a target of 9 against a gain of 0, these values look like a ramp that was cut
            // short. The mixer has to set up again and clear them, which the checks on the final
            // state confirm.
            voice.rampRemaining = c.rampRemaining;
            voice.rampTargetLeft = 9;
            voice.rampStepLeft = 0.5f;
            out[skip] = frames(700);
            for (int call = 0, at = 0; call < 12; ++call) {
                // Twelve calls of 1 to 80 frames, 474 in all, so the 700 frames are not exhausted
                // and the rest must stay untouched. Uneven lengths put wraps and turns at
                // different places within a call.
                const int count = 1 + (call * 37) % 90;
                mixVoices(testMixer(), out[skip].data() + at, count);
                at += count;
            }
            voiceAfter[skip] = voice;
        }
        mixSetSilentVoiceSkip(GetParam().skipSilent);
        EXPECT_EQ(0, std::memcmp(&voiceAfter[0], &voiceAfter[1], sizeof(Voice)))
            << "position " << voiceAfter[1].position << "+" << voiceAfter[1].positionFrac << " skipped, "
            << voiceAfter[0].position << "+" << voiceAfter[0].positionFrac << " mixed";
        // Comparing the two runs would not notice both keeping the stale ramp, so its fields are
        // checked against fixed values as well.
        EXPECT_EQ(0, voiceAfter[1].rampRemaining);
        EXPECT_EQ(0, voiceAfter[1].rampTargetLeft);
        EXPECT_EQ(0.0f, voiceAfter[1].rampStepLeft);
        for (size_t k = 0; k < out[0].size(); ++k) {
            ASSERT_EQ(untouched, out[1][k].left) << k;
            ASSERT_EQ(0, std::memcmp(&out[0][k], &out[1][k], sizeof(MixFrame))) << k;
        }
    }
}

TEST_P(MixTest, SampleWithoutLoopEndsAfterExactlyItsFrames) {
    std::vector<int16_t> data(100);
    // Neighbouring frames differ by 331, so reading one frame too early or too late shows. The
    // values run from -16000 to 16769 and fit 16 bits.
    for (int i = 0; i < 100; ++i) data[static_cast<size_t>(i)] = static_cast<int16_t>(i * 331 - 16000);
    TestSample s(data, loopNone, 0, 0);
    // Different gains on the two sides would reveal swapped or shared factors.
    startVoice(5, s, 0, 0, 1, 0, 127, 40);
    std::vector<MixFrame> out(150, MixFrame{0.0f, 0.0f});
    mixVoices(testMixer(), out.data(), 150);
    for (int k = 0; k < 100; ++k) {
        ASSERT_EQ(static_cast<float>(data[static_cast<size_t>(k)] * plainFactor(127)), out[static_cast<size_t>(k)].left) << k;
        ASSERT_EQ(static_cast<float>(data[static_cast<size_t>(k)] * plainFactor(40)), out[static_cast<size_t>(k)].right) << k;
    }
    // The frames after the sample's end get nothing, although the same call goes on past it.
    for (int k = 100; k < 150; ++k) {
        ASSERT_EQ(0.0f, out[static_cast<size_t>(k)].left) << k;
        ASSERT_EQ(0.0f, out[static_cast<size_t>(k)].right) << k;
    }
    // A voice that has ended drops its sample and returns to position 0.
    EXPECT_EQ(nullptr, testMixer()->voices[5].sample);
    EXPECT_EQ(0, testMixer()->voices[5].position);
    EXPECT_EQ(0u, testMixer()->voices[5].positionFrac);
}

struct LoopCase {
    const char* what;
    uint8_t loopMode;
    int32_t position;
    uint32_t stepInt;
    uint32_t stepFrac;
    std::vector<double> read;  // the positions the frames are read at
    int32_t endPosition;
    uint32_t endFraction;
    int32_t endDirection;
};

TEST_P(MixTest, LoopsWrapAndTurnAtTheirEnds) {
    // All loops run from 10 to 30. Step 2.5 goes from 28 to 30.5, which wraps to 10.5. Step 7.5
    // goes from 27 to 34.5 and so to 14.5, and after 17 the voice stands at 24.5. In the ping-pong
    // case 28 + 2 reaches the end exactly and turns to 2^-32 below 30.
    const LoopCase cases[] = {
        {"forward loop, step 1.0", loopForward, 28, 1, 0, {28, 29, 10, 11, 12}, 13, 0, 1},
        {"forward loop, step 2.5: the fraction survives the wrap", loopForward, 28, 2, halfFraction,
         {28, 10.5, 13, 15.5, 18, 20.5, 23, 25.5, 28, 10.5}, 13, 0, 1},
        {"forward loop, step 7.5: past the end by more than a frame", loopForward, 27, 7, halfFraction,
         {27, 14.5, 22, 29.5, 17}, 24, halfFraction, 1},
        {"reaching the loop end at the last frame wraps before return", loopForward, 20, 1, 0,
         {20, 21, 22, 23, 24, 25, 26, 27, 28, 29}, 10, 0, 1},
        {"ping-pong, step 2.0, turning at the end", loopPingPong, 26, 2, 0, {26, 28, 29.0 + 4294967295.0 / 4294967296.0},
         27, fullFraction, 2},
    };
    for (const LoopCase& c : cases) {
        SCOPED_TRACE(c.what);
        resetVoices(testMixer());
        TestSample s(rampOfFrames(40), c.loopMode, 10, 20);
        // Gain 255 on the left makes the output the interpolated value itself; the right side
        // stays silent and is not compared.
        startVoice(0, s, c.position, 0, c.stepInt, c.stepFrac, 255, 0);
        const int count = static_cast<int>(c.read.size());
        std::vector<MixFrame> out(static_cast<size_t>(count), MixFrame{0.0f, 0.0f});
        mixVoices(testMixer(), out.data(), count);
        for (int k = 0; k < count; ++k) {
            const double at = c.read[static_cast<size_t>(k)];
            const int64_t frame = static_cast<int64_t>(std::floor(at));
            // A double holds these positions exactly, even the one with 32 fraction bits, so the
            // split into frame and fraction loses nothing.
            const uint32_t fraction = static_cast<uint32_t>((at - static_cast<double>(frame)) * 4294967296.0);
            EXPECT_EQ(static_cast<float>(interpolateAt(s, frame, fraction)), out[static_cast<size_t>(k)].left)
                << "frame " << k;
        }
        EXPECT_EQ(c.endPosition, testMixer()->voices[0].position);
        EXPECT_EQ(c.endFraction, testMixer()->voices[0].positionFrac);
        EXPECT_EQ(c.endDirection, testMixer()->voices[0].direction);
        EXPECT_EQ(&s.sample, testMixer()->voices[0].sample);
    }
}

// Step 1.0, loop 10..30, forward at 29.0: 29.0; then 29.99.. down to 10.99..
// backward; then exactly 10.0 forward.
TEST_P(MixTest, PingPongWorkedExample) {
    std::vector<int16_t> data(40);
    // The squares give each pair of neighbours a different slope, so a wrong fraction or a wrong
    // frame changes the result.
    for (int i = 0; i < 40; ++i) data[static_cast<size_t>(i)] = static_cast<int16_t>(i * i * 7 - 3000);
    TestSample s(data, loopPingPong, 10, 20);
    Voice& voice = startVoice(0, s, 29, 0, 1, 0, 255, 255);
    std::vector<MixFrame> out(22, MixFrame{0.0f, 0.0f});

    // One frame is enough to reach 30.0. The turn is made before the call returns, so the stored
    // position is already inside the loop and the direction is backward.
    mixVoices(testMixer(), out.data(), 1);
    EXPECT_EQ(static_cast<float>(data[29]), out[0].left);
    EXPECT_EQ(29, voice.position);
    EXPECT_EQ(fullFraction, voice.positionFrac);
    EXPECT_EQ(2, voice.direction);

    mixVoices(testMixer(), out.data() + 1, 20);
    for (int k = 0; k < 20; ++k) {
        // For k = 0 the position lies between frame 29 and its guard. The guard repeats frame 29,
        // so the value is the same as before the turn.
        EXPECT_EQ(static_cast<float>(interpolateAt(s, 29 - k, fullFraction)), out[static_cast<size_t>(1 + k)].left) << k;
    }
    // From 10.99.. one more step gives 9.99.., which reflects to exactly 10.0.
    EXPECT_EQ(10, voice.position);
    EXPECT_EQ(0u, voice.positionFrac);
    EXPECT_EQ(1, voice.direction);

    mixVoices(testMixer(), out.data() + 21, 1);
    EXPECT_EQ(static_cast<float>(data[10]), out[21].left);
    EXPECT_EQ(11, voice.position);
}

// A backward reflection landing exactly on a loop start of 0 leaves the
// position 2^-32 below frame 0; that frame reads frame 0 in place of frame -1.
TEST_P(MixTest, PositionJustBeforeTheDataReadsFrameZero) {
    std::vector<int16_t> data = {-1200, 500, 900, 300};
    TestSample s(data, loopPingPong, 0, 4);
    Voice& voice = startVoice(0, s, 1, 0, 1, 0, 255, 255);
    // Backward by 1.0 from frame 1 reaches 0.0, which already counts as passing the loop start.
    voice.direction = 2;
    std::vector<MixFrame> out(3, MixFrame{0.0f, 0.0f});
    mixVoices(testMixer(), out.data(), 1);
    EXPECT_EQ(-1, voice.position);
    EXPECT_EQ(fullFraction, voice.positionFrac);
    EXPECT_EQ(1, voice.direction);
    mixVoices(testMixer(), out.data() + 1, 2);
    EXPECT_EQ(500.0f, out[0].left);
    EXPECT_EQ(-1200.0f, out[1].left) << "frame -1 reads as frame 0";
    // The step of 1.0 from 2^-32 below 0 gives 0.99.., an ordinary position that interpolates
    // between frames 0 and 1.
    EXPECT_EQ(static_cast<float>(interpolateAt(s, 0, fullFraction)), out[2].left);
    EXPECT_EQ(1, voice.position);
}

// The left factor of frame k of a fresh ramp toward gain: k additions of the step.
std::vector<double> freshRamp(int32_t gain, int frames) {
    // The step is rounded to float, then added up in double. Computing k * step instead could
    // round differently from the repeated additions the mixer is compared with.
    const double step = static_cast<float>(gain * static_cast<double>(gainToFactor) * 0.0078125);
    std::vector<double> factors;
    double running = 0.0;
    for (int k = 0; k < frames; ++k) {
        factors.push_back(running);
        running += step;
    }
    // One entry beyond the last frame: the factor reached after it, so entry 40 exists for a ramp
    // of 40 frames.
    factors.push_back(running);
    return factors;
}

// Every ramp step is formed with the single-precision inverse of this length.
TEST(VolumeRampLength, Is128FramesAt44100) {
    EXPECT_EQ(testMixer()->rampLength, 128);
    // The inverse is 2^-7, which a float holds exactly, so multiplying by it adds no rounding of
    // its own.
    EXPECT_EQ(testMixer()->rampLengthInv, 0.0078125f);
}

TEST_P(MixTest, FreshNoteRampsInOver128Frames) {
    TestSample s(constantFrames(1000, 1000), loopNone, 0, 0);
    Voice& voice = startVoice(0, s, 0, 0, 1, 0, 127, 0);
    voice.rampLeft = 0;  // as a trigger leaves it
    voice.rampRight = 0;
    voice.rampRemaining = 0;
    std::vector<MixFrame> out(200, MixFrame{0.0f, 0.0f});
    mixVoices(testMixer(), out.data(), 200);
    const std::vector<double> ramp = freshRamp(127, 128);
    for (int k = 0; k < 128; ++k) {
        // Frame 0 is mixed with factor 0 and frame 127 after 127 steps. The full factor is first
        // used at frame 128.
        ASSERT_EQ(static_cast<float>(1000.0 * ramp[static_cast<size_t>(k)]), out[static_cast<size_t>(k)].left) << k;
    }
    for (int k = 128; k < 200; ++k) {
        ASSERT_EQ(static_cast<float>(1000.0 * plainFactor(127)), out[static_cast<size_t>(k)].left) << k;
    }
    for (const MixFrame& frame : out) ASSERT_EQ(0.0f, frame.right);
    // At its end the ramp lands on the exact gain, 127 * 256, rather than on the sum of the
    // rounded steps.
    EXPECT_EQ(32512u, voice.rampLeft);
    EXPECT_EQ(0u, voice.rampRight);
    EXPECT_EQ(0, voice.rampRemaining);
    EXPECT_EQ(0.0f, voice.rampStepLeft);
    EXPECT_EQ(0.0f, voice.rampStepRight);
    EXPECT_EQ(127, voice.rampTargetLeft);
}

TEST_P(MixTest, RampContinuesIntoTheNextCall) {
    TestSample s(constantFrames(1000, 1000), loopNone, 0, 0);
    Voice& voice = startVoice(0, s, 0, 0, 1, 0, 127, 0);
    voice.rampLeft = 0;
    std::vector<MixFrame> out(128, MixFrame{0.0f, 0.0f});
    mixVoices(testMixer(), out.data(), 40);
    const std::vector<double> ramp = freshRamp(127, 40);
    const float step = static_cast<float>(127 * static_cast<double>(gainToFactor) * 0.0078125);
    EXPECT_EQ(88, voice.rampRemaining);
    EXPECT_EQ(step, voice.rampStepLeft);
    // In 40 of 128 frames the gain climbs to 127 * 40 / 128 = 39.6875, stored as 10160. Only this
    // rounded value passes between calls, not the running double.
    const uint32_t reached = static_cast<uint32_t>(std::nearbyint(ramp[40] * 255.0 * 256.0));
    EXPECT_EQ(reached, voice.rampLeft) << "the gain reached, to the nearest 1/256";

    mixVoices(testMixer(), out.data() + 40, 88);
    // The second call starts from the quantised gain and keeps the step.
    double running = static_cast<float>(reached / 256.0 * static_cast<double>(gainToFactor));
    for (int k = 40; k < 128; ++k) {
        ASSERT_EQ(static_cast<float>(1000.0 * running), out[static_cast<size_t>(k)].left) << k;
        running += step;
    }
    // 40 + 88 frames complete the ramp, so the cut between the calls does not lengthen it.
    EXPECT_EQ(0, voice.rampRemaining);
    EXPECT_EQ(32512u, voice.rampLeft);
}

TEST_P(MixTest, LongCallIsARampedSpanThenAPlainOne) {
    std::vector<int16_t> data(600);
    for (int i = 0; i < 600; ++i) data[static_cast<size_t>(i)] = static_cast<int16_t>((i * 7919) % 20000 - 10000);
    TestSample s(data, loopNone, 0, 0);
    std::vector<MixFrame> once(500, MixFrame{0.0f, 0.0f});
    std::vector<MixFrame> split(500, MixFrame{0.0f, 0.0f});
    for (std::vector<MixFrame>* out : {&once, &split}) {
        resetVoices(testMixer());
        // Starts at 0.5 and moves by 1.0625. The last of 500 frames reads at 530.6875, so the
        // 600-frame sample does not end during the test.
        Voice& voice = startVoice(0, s, 0, halfFraction, 1, 0x10000000u, 90, 200);
        voice.rampLeft = 0;
        voice.rampRight = 0;
        if (out == &once) {
            mixVoices(testMixer(), out->data(), 500);
        } else {
            // The split falls where the ramp ends and the gain has landed exactly. A cut inside
            // the ramp would restart from a rounded gain and need not match bit for bit.
            mixVoices(testMixer(), out->data(), 128);
            EXPECT_EQ(0, voice.rampRemaining);
            mixVoices(testMixer(), out->data() + 128, 372);
        }
    }
    for (int k = 0; k < 500; ++k) {
        ASSERT_EQ(split[static_cast<size_t>(k)].left, once[static_cast<size_t>(k)].left) << k;
        ASSERT_EQ(split[static_cast<size_t>(k)].right, once[static_cast<size_t>(k)].right) << k;
    }
    // Frame 128 onward: the plain factors, odd last frame included.
    const uint64_t step = (uint64_t{1} << 32) + 0x10000000u;
    for (int k = 128; k < 500; ++k) {
        // The position is computed straight from the frame number, so an error in the mixer's
        // accumulated position would show.
        const uint64_t at = halfFraction + step * static_cast<uint64_t>(k);
        const double value = interpolateAt(s, static_cast<int64_t>(at >> 32), static_cast<uint32_t>(at));
        ASSERT_EQ(static_cast<float>(value * plainFactor(90)), once[static_cast<size_t>(k)].left) << k;
        ASSERT_EQ(static_cast<float>(value * plainFactor(200)), once[static_cast<size_t>(k)].right) << k;
    }
}

TEST_P(MixTest, HandedOverVoiceFadesToSilenceWithin128Frames) {
    TestSample s(constantFrames(1000, 1000), loopForward, 0, 1000);
    Voice& old = startVoice(3, s, 0, 0, 1, 0, 127, 127);
    Channel channel{};
    channel.voice = &old;
    channel.updateFlags = updateTrigger;
    Song song{};
    updateVoice(testMixer(), &song, &channel, &silentSample);  // the new note plays nothing
    // The channel moves from voice 3 to voice 35, 32 places further on, while the old voice keeps
    // its sample and fades out by itself.
    ASSERT_EQ(&testMixer()->voices[35], channel.voice);

    std::vector<MixFrame> out(300, MixFrame{0.0f, 0.0f});
    mixVoices(testMixer(), out.data(), 300);
    // The ramp goes down from 127 to 0, so the step is negative. It starts at the full factor,
    // which the first frame still gets.
    const double step = static_cast<float>(-127 * static_cast<double>(gainToFactor) * 0.0078125);
    double running = static_cast<float>(127 * static_cast<double>(gainToFactor));
    for (int k = 0; k < 128; ++k) {
        ASSERT_EQ(static_cast<float>(1000.0 * running), out[static_cast<size_t>(k)].left) << k;
        ASSERT_EQ(out[static_cast<size_t>(k)].left, out[static_cast<size_t>(k)].right) << k;
        running += step;
    }
    // These frames are exactly 0, with no remainder from the rounded steps, because the gain has
    // landed on 0.
    for (int k = 128; k < 300; ++k) ASSERT_EQ(0.0f, out[static_cast<size_t>(k)].left) << k;
    EXPECT_EQ(0u, testMixer()->voices[3].rampLeft);
    EXPECT_EQ(&s.sample, testMixer()->voices[3].sample) << "still mixed, silently";
    // The new voice was given silentSample, so the first mixing call stops it.
    EXPECT_EQ(nullptr, testMixer()->voices[35].sample);
}

TEST_P(MixTest, Pan255AddsOnlyToTheFirstFloat) {
    TestSample s(constantFrames(100, -20000), loopForward, 0, 100);
    Voice& voice = startVoice(0, s, 0, 0, 1, 0x12345678u, 0, 0);
    voice.rampLeft = 0;
    Channel channel{};
    channel.voice = &voice;
    channel.volume = 64;
    channel.volumeEnvelopeLevel = 64;
    channel.fadeoutVolume = fadeoutFull;
    channel.pan = 255;
    channel.panEnvelopeLevel = 32;
    // Volume and pan only, without a trigger, so updateVoice changes the gains of this voice and
    // does not hand it over.
    channel.updateFlags = updateVolume | updatePan;
    Song song{};
    song.globalVolume = 64;
    updateVoice(testMixer(), &song, &channel, &s.sample);
    std::vector<MixFrame> out = frames(300);
    mixVoices(testMixer(), out.data(), 300);
    // Pan 255 gives the right side a gain of 0. Its frames must stay bit for bit, while the left
    // side ramps up from 0.
    for (const MixFrame& frame : out) ASSERT_EQ(untouched, frame.right);
    for (size_t k = 1; k < out.size(); ++k) ASSERT_NE(untouched, out[k].left) << k;  // frame 0 has gain 0
}

// Ticks shorter than the ramp: a gain change while a ramp runs starts a new
// one from the gain reached so far, over a full ramp length.
TEST_P(MixTest, GainChangeCutsARampShort) {
    TestSample s(constantFrames(2000, 1000), loopNone, 0, 0);
    Voice& voice = startVoice(0, s, 0, 0, 1, 0, 127, 127);
    voice.rampLeft = 0;
    voice.rampRight = 0;
    std::vector<MixFrame> out(100, MixFrame{0.0f, 0.0f});
    mixVoices(testMixer(), out.data(), 50);
    const uint32_t reached = voice.rampLeft;
    // After 50 of 128 frames the gain is 127 * 50 / 128 = 49.609375, stored as 12700.
    EXPECT_EQ(static_cast<uint32_t>(std::nearbyint(freshRamp(127, 50)[50] * 255.0 * 256.0)), reached);
    EXPECT_EQ(78, voice.rampRemaining);

    voice.leftGain = 60;  // the right gain stays: its ramp goes on from where it is
    mixVoices(testMixer(), out.data() + 50, 50);
    // The step is formed from the whole part of the gain reached: 60 - 49 = 11.
    const int32_t difference = 60 - static_cast<int32_t>(reached / 256);
    const float stepLeft = static_cast<float>(difference * static_cast<double>(gainToFactor) * 0.0078125);
    // Changing one side sets up both again: the right side now covers its remaining 127 - 49 = 78
    // over a full ramp length, with a smaller step than before.
    const float stepRight = static_cast<float>((127 - static_cast<int32_t>(reached / 256)) *
                                               static_cast<double>(gainToFactor) * 0.0078125);
    EXPECT_EQ(60, voice.rampTargetLeft);
    EXPECT_EQ(stepLeft, voice.rampStepLeft);
    EXPECT_EQ(stepRight, voice.rampStepRight);
    // The new ramp is 128 frames long and 50 have been mixed. That this equals the 78 left of the
    // first ramp is a coincidence of the frame counts chosen.
    EXPECT_EQ(128 - 50, voice.rampRemaining);
    // The start keeps the fraction that the step leaves out: mixing resumes at 49.609375, not at
    // 49, so the level does not jump at the change.
    double running = static_cast<float>(reached / 256.0 * static_cast<double>(gainToFactor));
    for (int k = 50; k < 100; ++k) {
        ASSERT_EQ(static_cast<float>(1000.0 * running), out[static_cast<size_t>(k)].left) << k;
        running += stepLeft;
    }
}

// A gain set back to the whole part of a gain reached mid-ramp starts no
// ramp: every frame uses the plain factor, though the effective gain has a
// fractional part, the odd last frame of the span included.
TEST_P(MixTest, SpanWithoutRampUsesThePlainFactors) {
    TestSample s(constantFrames(100, 1000), loopNone, 0, 0);
    Voice& voice = startVoice(0, s, 0, 0, 1, 0, 100, 100);
    // Effective gains of about 100.3 and 100.8, both with the whole part 100 that the gain asks
    // for, so the difference to ramp over is 0.
    voice.rampLeft = 100 * 256 + 77;
    voice.rampRight = 100 * 256 + 200;
    voice.rampTargetLeft = 30;  // from the ramp that was cut short
    voice.rampRemaining = 40;
    std::vector<MixFrame> out(3, MixFrame{0.0f, 0.0f});
    mixVoices(testMixer(), out.data(), 3);
    for (const MixFrame& frame : out) {
        EXPECT_EQ(static_cast<float>(1000.0 * plainFactor(100)), frame.left);
        EXPECT_EQ(static_cast<float>(1000.0 * plainFactor(100)), frame.right);
    }
    EXPECT_EQ(0, voice.rampRemaining);
    // The stored value remains 25677. Landing it on 25600 would belong to the end of a ramp.
    EXPECT_EQ(100u * 256 + 77, voice.rampLeft) << "no ramp ran, nothing is landed";
    EXPECT_EQ(100, voice.rampTargetLeft);
}

// updateVoice never leaves a step of 0, but the mixer must still cope: the
// span is bounded as if the step were that of 256 Hz (2^32 / 24932236 gives
// 173 frames per frame of distance), the position stays.
TEST_P(MixTest, ZeroStepHoldsThePosition) {
    struct {
        const char* what;
        uint8_t loopMode;
        int sounding;  // frames that receive the held frame
        bool idleAfter;
    } const cases[] = {
        {"no loop: the boundary count ends the sample", loopNone, 173, true},
        {"ping-pong: nothing was passed, nothing turns", loopPingPong, 400, false},
        {"forward loop: nothing to wrap", loopForward, 400, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetVoices(testMixer());
        // A single frame, so the distance to the end is one frame and the span bound is 173. The
        // looped cases need more than one such span to fill 400 frames.
        TestSample s(constantFrames(1, 700), c.loopMode, 0, 1);
        startVoice(0, s, 0, 0, 0, 0, 255, 255);
        std::vector<MixFrame> out(400, MixFrame{0.0f, 0.0f});
        mixVoices(testMixer(), out.data(), 400);
        for (int k = 0; k < 400; ++k) {
            ASSERT_EQ(k < c.sounding ? 700.0f : 0.0f, out[static_cast<size_t>(k)].left) << k;
        }
        EXPECT_EQ(c.idleAfter, testMixer()->voices[0].sample == nullptr);
        // Zero in all three cases: the loops hold the position, and the ended voice is reset to
        // it.
        EXPECT_EQ(0, testMixer()->voices[0].position);
        EXPECT_EQ(1, testMixer()->voices[0].direction);
    }
}

// Moving backward in a forward loop is another state updateVoice never
// makes; the voice goes on forward from the loop start instead of stalling.
TEST_P(MixTest, BackwardVoiceInAForwardLoopResumesAtTheLoopStart) {
    TestSample s(rampOfFrames(40), loopForward, 10, 20);
    Voice& voice = startVoice(0, s, 12, 0, 1, 0, 255, 255);
    voice.direction = 2;
    std::vector<MixFrame> out(5, MixFrame{0.0f, 0.0f});
    mixVoices(testMixer(), out.data(), 5);
    // Stepping back from 11 reaches 10.0, the loop start, which ends the backward movement. The
    // voice reads frame 10 once and then goes up, to stand at 13 after five frames.
    const float read[] = {12, 11, 10, 11, 12};
    for (int k = 0; k < 5; ++k) EXPECT_EQ(read[k], out[static_cast<size_t>(k)].left) << k;
    EXPECT_EQ(1, voice.direction);
    EXPECT_EQ(13, voice.position);
}

// A step that crosses more than 2^24 frames within one call still stops at the end of the sample.
TEST_P(MixTest, HugeStepStopsAtTheEndOfAHugeSample) {
    // Above 2^24 a float no longer holds every whole number, so a distance or frame count worked
    // out in single precision could come out wrong for this length.
    constexpr int length = (1 << 24) + 1000;
    TestSample s(constantFrames(length, 1), loopNone, 0, 0);
    startVoice(0, s, 0, 0, 48695, 0, 255, 255);
    std::vector<MixFrame> out(884, MixFrame{0.0f, 0.0f});
    mixVoices(testMixer(), out.data(), 884);
    // The length divided by the step, rounded up: 16778216 / 48695 gives 345 frames, the last read
    // at frame 344 * 48695. The other 539 frames get nothing.
    const int played = (length + 48694) / 48695;
    for (int k = 0; k < 884; ++k) {
        ASSERT_EQ(k < played ? 1.0f : 0.0f, out[static_cast<size_t>(k)].left) << k;
    }
    EXPECT_EQ(nullptr, testMixer()->voices[0].sample);
}

// A seek moves voices with mixVoicesUnheard: every voice must end, to the
// bit, where mixVoices leaves it, whatever its loop, position, direction,
// step and ramp, and however the frames are cut into calls.
TEST_P(MixTest, UnheardVoicesEndWhereMixedOnesDo) {
    // The seed is fixed, so a trial number names the same voice in each run. Adding or reordering
    // draws below changes the trials that follow.
    std::mt19937 random(2026);
    const uint8_t loopModes[] = {loopNone, loopForward, loopPingPong};
    // 0 and 1 are listed twice to be drawn more often. A whole step of 0 together with a fraction
    // of 0 gives a voice that does not move.
    const uint32_t stepInts[] = {0, 0, 1, 1, 2, 7, 300, 70000};
    for (int trial = 0; trial < 400; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        const uint32_t length = 1 + static_cast<uint32_t>(random() % 300);
        const uint8_t loopMode = loopModes[random() % 3];
        const uint32_t loopStart = static_cast<uint32_t>(random() % length);
        // At least one frame, and no more than remain after the loop start, so the loop is not
        // empty and ends within the sample.
        const uint32_t loopLength = 1 + static_cast<uint32_t>(random() % (length - loopStart));
        std::vector<int16_t> data(length);
        for (int16_t& frame : data) frame = static_cast<int16_t>(random());
        TestSample s(data, loopMode, loopStart, loopLength);
        // Anywhere in the sample, beyond the loop's end included, or a little before it.
        const int32_t position = static_cast<int32_t>(random() % (length + 2)) - 1;
        const uint32_t fraction = static_cast<uint32_t>(random());
        const uint32_t stepInt = stepInts[random() % std::size(stepInts)];
        const uint32_t stepFrac = random() % 4 == 0 ? 0 : static_cast<uint32_t>(random());
        // Backward is drawn only for ping-pong loops, since the other modes never move that way in
        // normal use.
        const int32_t direction = loopMode == loopPingPong && random() % 2 ? 2 : 1;
        const int32_t left = static_cast<int32_t>(random() % 256);
        const int32_t right = random() % 3 == 0 ? 0 : static_cast<int32_t>(random() % 256);
        // Half the voices start with an effective gain that differs from their gains: a ramp runs.
        const bool ramping = random() % 2 == 0;
        const uint32_t rampLeft = static_cast<uint32_t>(random() % 256) * 256;
        std::vector<int> counts;
        // The counts are drawn before the two runs so that both cut the frames alike. Six calls of
        // at most 400 frames fit the 2400 frames set aside below.
        for (int call = 0; call < 6; ++call) counts.push_back(1 + static_cast<int>(random() % 400));

        Voice after[2];
        for (bool unheard : {false, true}) {
            resetVoices(testMixer());
            // Both runs start from the same values after a reset, and the voice is copied out at
            // the end because the next run reuses it.
            Voice& voice = startVoice(3, s, position, fraction, stepInt, stepFrac, left, right);
            voice.direction = direction;
            if (ramping) voice.rampLeft = rampLeft;
            std::vector<MixFrame> out = frames(2400);
            int at = 0;
            for (int count : counts) {
                (unheard ? mixVoicesUnheard : mixVoices)(testMixer(), out.data() + at, count);
                at += count;
            }
            after[unheard] = voice;
        }
        // Equal bytes are stricter than equal values: a ramp step of -0.0 in one run and 0.0 in
        // the other would fail.
        ASSERT_EQ(0, std::memcmp(&after[0], &after[1], sizeof(Voice)))
            << "unheard " << after[1].position << "+" << after[1].positionFrac << " dir " << after[1].direction
            << ", mixed " << after[0].position << "+" << after[0].positionFrac << " dir " << after[0].direction;
    }
}

// Runs each MixTest body once for each entry of kernelRuns(), named by kernelRunName so that a
// failure shows which settings it had.
INSTANTIATE_TEST_SUITE_P(Kernels, MixTest, ::testing::ValuesIn(kernelRuns()), kernelRunName);

}  // namespace
