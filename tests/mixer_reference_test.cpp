// The mixer against a plain per-frame reference written straight from the
// mixing rules: every float of the output and every field of every voice
// must match bit for bit, over randomised voices, loops, steps, gains and
// call lengths. Huge steps must end promptly inside the loop.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "mixer/mix_kernel.h"
#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "mixer/volume_ramp.h"
#include "module/song.h"
#include "tests/support/kernel_runs.h"
#include "tests/support/test_sequencer.h"

namespace {

// One frame in 32.32 fixed point: the frame index sits in the high 32 bits of a position and the
// fraction in the low 32.
constexpr int64_t unit = int64_t{1} << 32;
// Interpolation reads the frame after the current one, so a sample's buffer must extend past its
// last frame.
constexpr int guardFrames = 8;

// ---- The reference: one frame at a time, 64-bit positions, loops by repetition.

// Rounds to single precision through a volatile: GCC 12 at -O2 may fold a
// vectorised double -> float -> double round trip away, rounding and all.
double roundToFloat(double value) {
    volatile float rounded = static_cast<float>(value);
    return rounded;
}

// Turns a gain into a factor, 255 giving about 1. The reciprocal is rounded to float first, the
// product is taken in double and then rounded once; dividing by 255.0 instead could differ in the
// last bit and fail the bitwise comparison.
double referenceFactor(double gain) {
    const float oneOver255 = 1.0f / 255.0f;
    return roundToFloat(gain * static_cast<double>(oneOver255));
}

// Interpolates linearly between frame i and frame i + 1. Position -1 occurs when a ping-pong voice
// turns exactly on a loop start of 0; there is no data before frame 0, so both ends of the line
// then read frame 0.
double referenceValue(const Sample& sample, int64_t position) {
    const int64_t i = position >> 32;
    const uint32_t f = static_cast<uint32_t>(position);
    const double s1 = sample.data[i + 1];
    const double s0 = i < 0 ? s1 : sample.data[i];  // frame -1 reads as frame 0
    // The lowest fraction bit is dropped and the other 31 are scaled by 2^-31, so t stays below 1.
    // For f = 0x80000000, f >> 1 is 0x40000000 and t is 0.5.
    const double t = static_cast<double>(f >> 1) * (1.0 / 2147483648.0);
    return s0 + t * (s1 - s0);
}

// Turns a voice that has reached the loop edge it was moving towards. The first reflection is
// unconditional, because a backward voice standing exactly on the loop start has arrived although
// its frame still counts as inside. The extra -1 makes an exact landing step back by the smallest
// fraction: with end 4, position 4.0 becomes 4 * unit - 1, still in frame 3, now moving backwards.
void referencePingPong(const Sample& sample, int64_t& position, int32_t& direction) {
    const int64_t start = sample.loopStart;
    const int64_t end = int64_t{sample.loopStart} + sample.loopLength;
    if (direction == 1) {
        position = 2 * end * unit - position - 1;
        direction = 2;
    } else {
        position = 2 * start * unit - position - 1;
        direction = 1;
    }
    // A step longer than the loop can overshoot the opposite edge as well, so the position is
    // folded back and forth until it fits. The number of turns grows with step divided by loop
    // length.
    for (;;) {
        if (direction == 2 && (position >> 32) < start) {
            position = 2 * start * unit - position - 1;
            direction = 1;
        } else if (direction == 1 && (position >> 32) >= end) {
            position = 2 * end * unit - position - 1;
            direction = 2;
        } else {
            return;
        }
    }
}

// Mixes one voice by cutting the call into spans. A span ends at the end of the call, at a loop or
// sample boundary, or at the end of a gain ramp, whichever comes first. Every pass rereads its
// state from v and writes it back, so the next span or the next call simply carries on from there.
void referenceMixVoice(Voice& v, MixFrame* out, int remaining) {
    const float oneOver255 = 1.0f / 255.0f;
    while (remaining > 0 && v.sample != nullptr) {
        const Sample& sample = *v.sample;
        const int64_t loopEnd = int64_t{sample.loopStart} + sample.loopLength;
        const uint64_t step = uint64_t{v.stepInt} << 32 | v.stepFrac;
        // positionFrac is unsigned and always counts upwards, so frame -1 with fraction 0xFFFFFFFF
        // gives -1. Multiplying by unit is defined for a negative frame, which a left shift is not
        // before C++20.
        int64_t position = int64_t{v.position} * unit + v.positionFrac;

        // Span length and boundary.
        int n = remaining;
        bool reached = false;
        int64_t distance;
        if (v.direction == 1) {
            // A forward voice already past the loop end plays on to the end of the sample before
            // it enters the loop.
            const int64_t boundary = v.position > loopEnd ? int64_t{sample.length} : loopEnd;
            distance = boundary * unit - position;
        } else {
            distance = position - int64_t{sample.loopStart} * unit;
        }
        // 2^56 is 16777216 frames in 32.32; a boundary that far away or farther is not considered
        // for this span.
        if (distance < (int64_t{1} << 56)) {
            // The substitute only keeps the division below from dividing by zero; the position
            // itself still advances by the real step.
            const uint64_t divisor = step != 0 ? step : 24932236;
            // Rounds up to the number of frames after which the position is on or past the
            // boundary. With 2.5 frames to go and a step of 1, frames at offsets 0, 1 and 2 are
            // mixed and q is 3. A backward voice exactly on the loop start gets q = 0 and turns
            // before mixing anything.
            const uint64_t q = distance == 0 ? 0 : (static_cast<uint64_t>(distance) + divisor - 1) / divisor;
            // Equality counts as reached, so a boundary met on the last frame of a call is handled
            // now and the voice is stored already wrapped, turned or ended.
            if (q <= static_cast<uint64_t>(n)) {
                n = static_cast<int>(q);
                reached = true;
            }
        }

        // Ramp set-up.
        int32_t r;
        double dL;
        double dR;
        // A running ramp continues only while the gains still equal the targets it was started
        // for. Otherwise a new ramp of full length starts from the level reached so far.
        if (v.rampRemaining != 0 && v.leftGain == v.rampTargetLeft && v.rightGain == v.rampTargetRight) {
            r = v.rampRemaining;
            dL = roundToFloat(v.rampStepLeft);
            dR = roundToFloat(v.rampStepRight);
        } else {
            v.rampTargetLeft = v.leftGain;
            v.rampTargetRight = v.rightGain;
            // Ramp levels are kept in 1/256 of a gain step, and the division drops the fraction. A
            // level of 255 * 256 + 77 counts as 255, so against a gain of 255 it needs no ramp.
            const int32_t diffL = v.leftGain - static_cast<int32_t>(v.rampLeft / 256);
            const int32_t diffR = v.rightGain - static_cast<int32_t>(v.rampRight / 256);
            dL = roundToFloat(diffL * static_cast<double>(oneOver255) * testMixer()->rampLengthInv);
            dR = roundToFloat(diffR * static_cast<double>(oneOver255) * testMixer()->rampLengthInv);
            v.rampStepLeft = static_cast<float>(dL);
            v.rampStepRight = static_cast<float>(dR);
            // One side that differs is enough to ramp both; the side already at its gain runs
            // along with a step of 0.
            r = (diffL != 0 || diffR != 0) ? testMixer()->rampLength : 0;
            v.rampRemaining = r;
        }
        bool shortened = false;
        // The ramp ends before the boundary or the end of the call, so the boundary is not met in
        // this span even if reached is set. The next pass computes it afresh at the final gain.
        // When n equals r, both the ramp end and the boundary are handled in this pass.
        if (r > 0 && n > r) {
            n = r;
            shortened = true;
        }

        // The frames.
        double gainLeft;
        double gainRight;
        if (r > 0) {
            // A ramp starts from the stored level, not from the gain, and each frame is mixed
            // before the step is added, so the first frame still sounds at the old level.
            gainLeft = referenceFactor(v.rampLeft / 256.0);
            gainRight = referenceFactor(v.rampRight / 256.0);
        } else {
            gainLeft = referenceFactor(v.leftGain);
            gainRight = referenceFactor(v.rightGain);
        }
        for (int k = 0; k < n; ++k) {
            const double value = referenceValue(sample, position);
            // The sum is formed in double and rounded to float once per voice and frame, on top of
            // what earlier voices left in out.
            out[k].left = static_cast<float>(static_cast<double>(out[k].left) + value * gainLeft);
            out[k].right = static_cast<float>(static_cast<double>(out[k].right) + value * gainRight);
            if (r > 0) {
                // The additions form a chain in double, each one rounding, and a kernel has to
                // reproduce the outcome of that chain.
                gainLeft += dL;
                gainRight += dR;
            }
            position += v.direction == 1 ? static_cast<int64_t>(step) : -static_cast<int64_t>(step);
        }

        // Ramp bookkeeping.
        if (r > 0) {
            // With no frame mixed the chain has not moved, so the stored levels stay as they are
            // instead of passing through a float and back.
            if (n > 0) {
                // Converts the factor back to 1/256 gain steps: 0.5 becomes 32640, which is 127.5
                // * 256. The clamp is needed because a negative double cannot be converted to
                // unsigned. The next span resumes from this rounded level, so where spans are cut
                // affects the output bits.
                v.rampLeft = static_cast<uint32_t>(std::max(0.0, std::nearbyint(gainLeft * 255.0 * 256.0)));
                v.rampRight = static_cast<uint32_t>(std::max(0.0, std::nearbyint(gainRight * 255.0 * 256.0)));
            }
            v.rampRemaining = r - n;
            // Snaps to the exact gains, which discards the rounding gathered by the chain and any
            // distance the steps left uncovered.
            if (v.rampRemaining == 0) {
                v.rampStepLeft = 0.0f;
                v.rampStepRight = 0.0f;
                v.rampLeft = static_cast<uint32_t>(v.leftGain) * 256;
                v.rampRight = static_cast<uint32_t>(v.rightGain) * 256;
            }
        }

        if (reached && !shortened) {
            // Several loop lengths may have to come off. In a loop from 10 to 14, position 23.5
            // goes to 19.5, 15.5 and then 11.5.
            if (sample.loopMode == loopForward) {
                while ((position >> 32) >= loopEnd) position -= int64_t{sample.loopLength} * unit;
            } else if (sample.loopMode == loopPingPong) {
                referencePingPong(sample, position, v.direction);
            } else {
                // Without a loop the voice ends here and the rest of out stays untouched. Gains
                // and ramp fields are kept, which matters because the whole Voice is compared.
                v.sample = nullptr;
                v.position = 0;
                v.positionFrac = 0;
                return;
            }
        }
        v.position = static_cast<int32_t>(position >> 32);
        v.positionFrac = static_cast<uint32_t>(position);
        // Neither a boundary nor a ramp end cut the span, so it filled the call. Otherwise the
        // loop goes on, or stops by itself when no frames remain.
        if (!reached && !shortened) return;
        out += n;
        remaining -= n;
    }
}

// Voices are added in ascending index order. Each addition rounds to float, so another order could
// change the last bits.
void referenceMix(Voice* table, MixFrame* frames, int count) {
    if (count <= 0) return;
    for (int i = 0; i < mixedVoiceCount; ++i) {
        if (table[i].sample != nullptr) referenceMixVoice(table[i], frames, count);
    }
}

// ---- Random voices over samples built as the loader leaves them.

struct TestSample {
    std::vector<int16_t> frames;
    Sample sample{};
};

// Gives 0 to limit - 1; limit must not be 0. The engine's sequence is fixed by the standard and
// the modulo adds nothing library-dependent, so a seed yields the same draws everywhere.
uint32_t pick(std::mt19937& random, uint32_t limit) { return static_cast<uint32_t>(random() % limit); }

std::unique_ptr<TestSample> randomSample(std::mt19937& random, uint8_t loopMode, uint32_t maxLength) {
    auto s = std::make_unique<TestSample>();
    const uint32_t length = 1 + static_cast<uint32_t>(random() % maxLength);
    s->frames.assign(length + guardFrames, 0);
    for (uint32_t i = 0; i < length; ++i) s->frames[i] = static_cast<int16_t>(random());
    uint32_t loopStart = 0;
    uint32_t loopLength = length;
    if (loopMode != loopNone) {
        loopStart = pick(random, 3) == 0 ? 0 : static_cast<uint32_t>(random() % length);
        // At least one frame and never past the end of the sample, so a loop is neither empty nor
        // out of bounds.
        loopLength = 1 + static_cast<uint32_t>(random() % (length - loopStart));
        const uint32_t loopEnd = loopStart + loopLength;
        // The last loop frame interpolates towards the frame at loopEnd. A forward loop needs its
        // first frame there, a ping-pong loop its last frame again. If the loop ends before the
        // sample does, this overwrites one of the sample's own frames.
        s->frames[loopEnd] = loopMode == loopForward ? s->frames[loopStart] : s->frames[loopEnd - 1];
    }
    s->sample = {s->frames.data(), length, loopStart, loopLength, 64, 0, 128, 16, loopMode, 0, {}};
    return s;
}

// The choices run from silence to 508, a factor of about 2. In a third of the draws both sides are
// equal, which also makes fully silent voices more frequent.
void randomGains(std::mt19937& random, Voice& v) {
    const int32_t choices[] = {0, 1, 31, 63, 95, 127, 200, 254, 255, 508};
    v.leftGain = choices[pick(random, 10)];
    v.rightGain = pick(random, 3) == 0 ? v.leftGain : choices[pick(random, 10)];
}

// Builds a voice in a state the span logic accepts: backward only inside a ping-pong loop, and
// never exactly on frame loopEnd. The voice points at the sample, which must outlive it.
Voice randomVoice(std::mt19937& random, int index, const Sample& sample, uint32_t maxStepInt) {
    Voice v{};
    v.index = index;
    v.sample = const_cast<Sample*>(&sample);
    const int64_t loopEnd = int64_t{sample.loopStart} + sample.loopLength;
    v.direction = 1;
    if (sample.loopMode == loopPingPong && pick(random, 2) == 0) {
        v.direction = 2;
        v.position = static_cast<int32_t>(sample.loopStart + pick(random, sample.loopLength));
    } else if (loopEnd + 1 < int64_t{sample.length} && pick(random, 4) == 0) {
        // Beyond the loop end: playback runs on to the end of the sample first.
        v.position = static_cast<int32_t>(loopEnd + 1 + pick(random, static_cast<uint32_t>(sample.length - loopEnd - 1)));
    } else {
        v.position = static_cast<int32_t>(pick(random, static_cast<uint32_t>(loopEnd)));
    }
    v.positionFrac = pick(random, 4) == 0 ? 0 : static_cast<uint32_t>(random());
    switch (pick(random, 4)) {
        case 0: v.stepInt = 1; v.stepFrac = 0; break;                        // 44100 Hz
        case 1: v.stepInt = 0; v.stepFrac = 9739154 + static_cast<uint32_t>(random()); break;
        default: v.stepInt = pick(random, maxStepInt + 1); v.stepFrac = static_cast<uint32_t>(random()); break;
    }
    // Keeps the step from being zero, so every voice moves.
    if (v.stepInt == 0 && v.stepFrac == 0) v.stepFrac = 1;
    randomGains(random, v);
    if (pick(random, 2) == 0) {  // a completed ramp
        v.rampTargetLeft = v.leftGain;
        v.rampTargetRight = v.rightGain;
        v.rampLeft = static_cast<uint32_t>(v.leftGain) * 256;
        v.rampRight = static_cast<uint32_t>(v.rightGain) * 256;
    } else {  // a fresh note, or a ramp on its way
        // Starting levels cover 0 to just under 509 gain steps, fractions included; the left side
        // starts from silence half the time.
        v.rampLeft = pick(random, 2) == 0 ? 0 : pick(random, 509 * 256);
        v.rampRight = pick(random, 509 * 256);
        v.rampRemaining = static_cast<int32_t>(pick(random, 129));
        // 17 is not among the gains randomGains picks, so this target marks the ramp as outdated
        // and forces a new set-up in the first span.
        v.rampTargetLeft = pick(random, 2) == 0 ? v.leftGain : 17;
        v.rampTargetRight = v.rightGain;
        // Steps between -0.005 and just under 0.005 need not lead to the target, so these ramps
        // also exercise the final snap and the clamp at zero. From level 0, 100 frames at -0.005
        // would give a factor of -0.5.
        v.rampStepLeft = static_cast<float>(static_cast<int32_t>(pick(random, 1000)) - 500) * 1e-5f;
        v.rampStepRight = static_cast<float>(static_cast<int32_t>(pick(random, 1000)) - 500) * 1e-5f;
    }
    return v;
}

// Compares bits rather than values, so 0.0 and -0.0 differ while identical NaNs match.
bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

// Runs every test for each combination of kernel and silent-voice setting. All of them share the
// one testMixer, so its state has to be put back around each test.
class ReferenceTest : public ::testing::TestWithParam<KernelRun> {
protected:
    void SetUp() override {
        resetVoices(testMixer());
        mixKernelSelect(GetParam().kernel);
        mixSetSilentVoiceSkip(GetParam().skipSilent);
    }
    void TearDown() override {
        // The samples belong to the test body and are gone by now, so the voices must not be mixed
        // again before this reset.
        resetVoices(testMixer());
        mixKernelSelect(mixKernelBest());
        mixSetSilentVoiceSkip(true);
    }

    // Mixes calls of random lengths into both, changing gains between some
    // calls as the ticks do, and compares after every call.
    void compareRuns(std::mt19937& random, Voice* reference, int calls, bool changeGains) {
        // Longer than any call, which mixes at most 900 frames. The comparison covers the whole
        // buffer, so a write past count is caught.
        std::vector<MixFrame> mixed(1000);
        std::vector<MixFrame> expected(1000);
        for (int call = 0; call < calls; ++call) {
            const int count = static_cast<int>(pick(random, 4) == 0 ? 1 + pick(random, 3) : 1 + pick(random, 900));
            for (size_t k = 0; k < mixed.size(); ++k) {
                // Multiples of 1/8 from -125 to 125 are exact in float. Starting from them shows
                // that the mixer adds to the buffer instead of overwriting it.
                const float start = static_cast<float>(static_cast<int32_t>(pick(random, 2001)) - 1000) * 0.125f;
                mixed[k] = {start, -start};
                expected[k] = {start, -start};
            }
            mixVoices(testMixer(), mixed.data(), count);
            referenceMix(reference, expected.data(), count);
            for (size_t k = 0; k < mixed.size(); ++k) {
                ASSERT_TRUE(sameFloat(expected[k].left, mixed[k].left) && sameFloat(expected[k].right, mixed[k].right))
                    << "call " << call << " frame " << k << ": " << expected[k].left << "/" << expected[k].right
                    << " expected, " << mixed[k].left << "/" << mixed[k].right << " mixed";
            }
            for (int i = 0; i < mixedVoiceCount; ++i) {
                // Covers the whole struct, so a field the mixer changes must be changed
                // identically by the reference.
                ASSERT_EQ(0, std::memcmp(&reference[i], &testMixer()->voices[i], sizeof(Voice)))
                    << "call " << call << " voice " << i << ": position " << reference[i].position << "+"
                    << reference[i].positionFrac << " expected, " << testMixer()->voices[i].position << "+"
                    << testMixer()->voices[i].positionFrac << " mixed; direction " << reference[i].direction << "/"
                    << testMixer()->voices[i].direction << "; rampLeft " << reference[i].rampLeft << "/"
                    << testMixer()->voices[i].rampLeft;
            }
            if (changeGains) {
                for (int i = 0; i < mixedVoiceCount; ++i) {
                    if (testMixer()->voices[i].sample != nullptr && pick(random, 3) == 0) {
                        randomGains(random, testMixer()->voices[i]);
                        // The gains are drawn once and copied; a second draw would give the two
                        // sides different gains.
                        reference[i].leftGain = testMixer()->voices[i].leftGain;
                        reference[i].rightGain = testMixer()->voices[i].rightGain;
                    }
                }
            }
        }
    }

    void runRandomised(uint32_t seed, uint32_t maxLength, uint32_t maxStepInt, int voiceCount, int calls) {
        std::mt19937 random(seed);
        const uint8_t modes[] = {loopNone, loopForward, loopPingPong};
        std::vector<std::unique_ptr<TestSample>> samples;
        std::vector<Voice> reference(voiceTableSize);
        // Copies the whole table, because voices that are never started are compared too.
        for (int i = 0; i < voiceTableSize; ++i) reference[i] = testMixer()->voices[i];
        for (int n = 0; n < voiceCount; ++n) {
            // An index may be drawn twice. The later voice then replaces the earlier one, whose
            // sample merely stays allocated, so voiceCount is an upper limit.
            const int index = static_cast<int>(pick(random, mixedVoiceCount));
            samples.push_back(randomSample(random, modes[pick(random, 3)], maxLength));
            testMixer()->voices[index] = randomVoice(random, index, samples.back()->sample, maxStepInt);
            reference[static_cast<size_t>(index)] = testMixer()->voices[index];
        }
        compareRuns(random, reference.data(), calls, true);
    }
};

TEST_P(ReferenceTest, RandomVoicesOnShortSamples) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        resetVoices(testMixer());
        // At most 48 frames per sample and steps below 4, so a long call meets many boundaries.
        runRandomised(seed, 48, 3, 6, 12);
        // A failed ASSERT only leaves the helper it stands in, so the loop has to stop itself.
        if (HasFatalFailure()) return;
    }
}

TEST_P(ReferenceTest, RandomVoicesOnLongSamples) {
    for (uint32_t seed = 100; seed <= 110; ++seed) {
        SCOPED_TRACE(seed);
        resetVoices(testMixer());
        // Samples of up to 5000 frames with steps below 3 allow spans that fill a whole call, and
        // up to 20 voices overlap.
        runRandomised(seed, 5000, 2, 20, 20);
        if (HasFatalFailure()) return;
    }
}

// Steps of many loop lengths: the repeated wraps and reflections of the
// reference take as long as they take, the mixer's must give the same.
TEST_P(ReferenceTest, StepsLongerThanTheLoop) {
    for (uint32_t seed = 200; seed <= 230; ++seed) {
        SCOPED_TRACE(seed);
        resetVoices(testMixer());
        // Loops have at most 6 frames and steps reach almost 301; a step of 300 on a 6-frame loop
        // wraps 50 times per frame mixed.
        runRandomised(seed, 6, 300, 4, 6);
        if (HasFatalFailure()) return;
    }
}

// One-frame loops at step 40000: exact against the reference.
TEST_P(ReferenceTest, Step40000OnAOneFrameLoop) {
    std::mt19937 random(7);
    std::vector<std::unique_ptr<TestSample>> samples;
    std::vector<Voice> reference(voiceTableSize);
    for (int i = 0; i < voiceTableSize; ++i) reference[i] = testMixer()->voices[i];
    int index = 0;
    for (uint8_t mode : {loopForward, loopPingPong}) {
        for (uint32_t stepFrac : {0u, 0x80000000u, 0xFFFFFFFFu}) {
            auto s = std::make_unique<TestSample>();
            // Frames 0..2, loop 1..2; the guard frame 2 repeats frame 1 for either loop kind.
            s->frames = {1000, -2000, -2000, 0, 0, 0, 0, 0, 0, 0, 0};
            s->sample = {s->frames.data(), 3, 1, 1, 64, 0, 128, 16, mode, 0, {}};
            Voice v{};
            v.index = index;
            v.sample = &s->sample;
            v.position = 1;
            v.direction = 1;
            // Each frame overshoots the loop, so a span holds at most one frame. The ramp up from
            // level 0 is therefore carried across many spans, its level being rounded and stored
            // after each.
            v.stepInt = 40000;
            v.stepFrac = stepFrac;
            v.leftGain = 127;
            v.rightGain = 64;
            testMixer()->voices[index] = v;
            reference[static_cast<size_t>(index)] = v;
            samples.push_back(std::move(s));
            ++index;
        }
    }
    compareRuns(random, reference.data(), 3, false);
}

// Running ramps whose steps lie far below the last bit of the start gain:
// each addition of the chain rounds, so no kernel may form a frame's factor
// as start + k * step; with steps as the mixer makes them it may.
TEST_P(ReferenceTest, RampsWhoseSumsRoundFollowTheChain) {
    std::mt19937 random(11);
    std::vector<std::unique_ptr<TestSample>> samples;
    std::vector<Voice> reference(voiceTableSize);
    for (int i = 0; i < voiceTableSize; ++i) reference[i] = testMixer()->voices[i];
    // For a factor between 1 and 2, neighbouring doubles are about 2.2e-16 apart. -1e-15 is under
    // five such gaps, so its additions visibly round.
    const float tinySteps[] = {1e-12f, -3.3e-13f, 7.1e-11f, -1e-15f};
    for (int index = 0; index < 16; ++index) {
        samples.push_back(randomSample(random, loopForward, 3000));
        Voice v = randomVoice(random, index, samples.back()->sample, 2);
        v.leftGain = 508;
        v.rightGain = 255;
        // Targets equal to the gains make the mixer continue with the steps given here instead of
        // computing its own.
        v.rampTargetLeft = v.leftGain;
        v.rampTargetRight = v.rightGain;
        v.rampLeft = 508 * 256 - static_cast<uint32_t>(index);
        v.rampRight = 255 * 256 + 77;
        v.rampStepLeft = tinySteps[index % 4];
        // Every other voice ramps on the left side only.
        v.rampStepRight = index % 2 == 0 ? tinySteps[(index + 1) % 4] : 0.0f;
        // Remaining lengths from 113 to 128 make the ramps end on different frames.
        v.rampRemaining = 128 - index;
        testMixer()->voices[index] = v;
        reference[static_cast<size_t>(index)] = v;
    }
    compareRuns(random, reference.data(), 6, false);
}

// Steps up to the largest 32.32 value on loops from 1 frame up: each call
// ends at once and leaves every voice inside its loop.
TEST_P(ReferenceTest, HugeStepsEndPromptlyInsideTheLoop) {
    std::vector<std::unique_ptr<TestSample>> samples;
    const uint32_t loopLengths[] = {1, 2, 3, 1000};
    const uint32_t stepInts[] = {40000, 48695, 0x7FFFFFFFu, 0xFFFFFFFFu};
    int index = 0;
    for (uint8_t mode : {loopForward, loopPingPong}) {
        for (uint32_t loopLength : loopLengths) {
            for (uint32_t stepInt : stepInts) {
                auto s = std::make_unique<TestSample>();
                const uint32_t loopStart = 2;
                s->frames.assign(loopStart + loopLength + guardFrames, 300);
                s->sample = {s->frames.data(), loopStart + loopLength, loopStart, loopLength, 64, 0, 128, 16, mode, 0, {}};
                Voice& v = testMixer()->voices[index];
                v.sample = &s->sample;
                v.position = static_cast<int32_t>(loopStart);
                v.direction = 1;
                v.stepInt = stepInt;
                v.stepFrac = 0xFFFFFFFFu;
                v.leftGain = 255;
                v.rightGain = 255;
                samples.push_back(std::move(s));
                ++index;
            }
        }
    }
    // Two modes, four loop lengths and four steps make 32 voices, all of which must lie in the
    // part of the table that is mixed.
    ASSERT_LE(index, mixedVoiceCount);
    // Never cleared between calls, so the 20 calls add up. With every frame at 300 and factors
    // near 1, the sum stays around 192000 at most, far from overflow.
    std::vector<MixFrame> out(884);
    for (int call = 0; call < 20; ++call) {
        mixVoices(testMixer(), out.data(), 884);
        for (int i = 0; i < index; ++i) {
            const Sample& s = *testMixer()->voices[i].sample;
            // One frame before the loop is allowed: a backward voice landing exactly on start 2 is
            // turned to 2 * unit - 1, which lies in frame 1.
            ASSERT_GE(testMixer()->voices[i].position, static_cast<int32_t>(s.loopStart) - 1) << "voice " << i;
            ASSERT_LT(testMixer()->voices[i].position, static_cast<int32_t>(s.loopStart + s.loopLength))
                << "voice " << i;
            ASSERT_TRUE(testMixer()->voices[i].direction == 1 || testMixer()->voices[i].direction == 2)
                << "voice " << i;
        }
    }
    for (const MixFrame& frame : out) {
        ASSERT_TRUE(std::isfinite(frame.left));
        ASSERT_TRUE(std::isfinite(frame.right));
    }
}

// Each test above is run once for every entry of kernelRuns(), with kernelRunName supplying the
// suffix of the test name.
INSTANTIATE_TEST_SUITE_P(Kernels, ReferenceTest, ::testing::ValuesIn(kernelRuns()), kernelRunName);

}  // namespace
