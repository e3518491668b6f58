/*
 * Runs a mixing kernel and the scalar kernel on the same generated input and compares the results
 * bit for bit. The span checks combine steps, directions, lengths and gains or ramps, mix into two
 * copies of the same starting frames and also compare a few frames past the end. The conversion
 * check does the same for 16-bit output. Random data comes from fixed seeds, so a failure repeats
 * on the next run. Each check stops at its first difference, which it describes in the failure
 * text.
 */
#include "tests/support/frame_kernel_cases.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace {

constexpr uint64_t unit = uint64_t{1} << 32;  // 1.0 in 32.32
constexpr float gainToFactor = 1.0f / 255.0f;
constexpr float rampLengthInverse = 1.0f / 128.0f;
constexpr size_t margin = 3;  // frames after a span that must stay untouched

// Compares bits because == would take +0.0 and -0.0 as equal and a NaN as different from itself.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Sample frames with the extremes and random values in between, and room
// for long spans either way.
std::vector<int16_t> testFrames() {
    std::mt19937 random(99);
    std::vector<int16_t> frames(1 << 16);
    for (size_t i = 0; i < frames.size(); ++i) {
        // Each extreme and zero turn up in about one frame of eight, so neighbouring frames often
        // jump across the full range.
        switch (random() % 8) {
            case 0: frames[i] = -32768; break;
            case 1: frames[i] = 32767; break;
            case 2: frames[i] = 0; break;
            default: frames[i] = static_cast<int16_t>(random()); break;
        }
    }
    return frames;
}

// What the frames hold before a voice adds to them: +0.0 and sums of earlier voices.
std::vector<MixFrame> startingFrames(std::mt19937& random, size_t count) {
    std::vector<MixFrame> frames(count);
    for (MixFrame& frame : frames) {
        auto value = [&]() -> float {
            switch (random() % 4) {
                case 0: return 0.0f;
                // Values up to about 37000 either way, mostly with a fraction, so that adding a
                // voice to them has to round.
                case 1: return static_cast<float>(static_cast<int32_t>(random() % 200001) - 100000) * 0.37f;
                default: return static_cast<float>(static_cast<int32_t>(random() % 65536) - 32768);
            }
        };
        frame = {value(), value()};
    }
    return frames;
}

struct StepCase {
    const char* what;
    uint64_t step;
    int maxCount;  // frames that fit the test data at this step
};

// Steps are 32.32 fixed point. A maxCount of 1 means only the starting frame is read, so even the
// largest step never leads outside the data.
const StepCase stepCases[] = {
    {"zero", 0, 300},
    {"one unit", 1, 300},
    {"half", unit / 2, 300},
    {"just below 1.0", unit - 1, 300},
    {"1.0", unit, 300},
    {"1.0 and a bit", unit + 0x12345678u, 300},
    {"two and seven eighths", 2 * unit + unit * 7 / 8, 300},
    {"odd fraction", 0x9E3779B9u, 300},
    {"200 frames", 200 * unit + 0xFFFFFFFFu, 300},
    {"48695 frames", 48695 * unit + 0x80000001u, 1},
    {"largest", ~uint64_t{0}, 1},
};

// Counts around every lane width (2, 4, 8 frames per vector, two vectors per
// iteration), then longer spans.
std::vector<int> spanCounts() {
    std::vector<int> counts;
    for (int count = 0; count <= 17; ++count) counts.push_back(count);
    for (int count : {31, 32, 33, 63, 64, 65, 127, 128, 129, 255, 300}) counts.push_back(count);
    return counts;
}

// A span that stays inside the test frames: forward from near the start, or
// backward from near the end.
FrameSpan spanAt(const std::vector<int16_t>& data, std::mt19937& random, uint64_t step, bool forward, int count,
                 MixFrame* out) {
    // Whole frames that count - 1 steps cover, plus one because the random start fraction can
    // carry into the next frame. 300 frames at 2.875 cover 299 * 2.875 = 859.6, so reach is 860.
    const uint64_t reach = step * static_cast<uint64_t>(count > 0 ? count - 1 : 0) / unit + 1;
    // A backward span starts at frame + reach - 1, which is at most data.size() - 3, so two more
    // frames always follow its highest one. The longest reach, 299 steps of almost 201 frames, is
    // 60099 and still leaves room for 5435.
    const uint64_t room = data.size() - 2 - reach;
    const uint64_t frame = forward ? random() % 64 : room - random() % 64;
    // The low 32 bits are a random fraction, so spans start between frames.
    const uint64_t position = (forward ? frame : frame + reach - 1) * unit + static_cast<uint32_t>(random());
    // Going backward, the step is its two's complement: adding it to the unsigned position wraps
    // around and so subtracts the step.
    return {data.data(), position, forward ? step : 0 - step, out, count};
}

// The factors a voice can have: plain gains, and some that are not.
const SideGains plainGainCases[] = {
    {0.0, 0.0},
    {static_cast<float>(127 * static_cast<double>(gainToFactor)), 0.0},
    {static_cast<float>(31 * static_cast<double>(gainToFactor)), static_cast<float>(95 * static_cast<double>(gainToFactor))},
    {1.0, static_cast<float>(508 * static_cast<double>(gainToFactor))},
    {static_cast<float>(0.3), static_cast<float>(1e-7)},
};

// The ramps a voice makes (a fresh note, a fade-out from a loud voice, a
// ramp partly run), whose factors lanes may form directly, and ramps whose
// chain of additions rounds, which must be left to the chain: the factors
// after the span show which way they went.
struct RampCase {
    const char* what;
    SideGains start;
    SideGains slope;
    bool exact;
};

std::vector<RampCase> rampCases() {
    const double oneOver255 = gainToFactor;
    // rampGain is a gain times 256, so 31 * 256 + 77 is a gain of about 31.3. Rounding to float
    // before widening leaves the low bits of the double empty, which gives the ramp's additions
    // room to stay exact.
    auto factor = [&](double rampGain) { return static_cast<double>(static_cast<float>(rampGain / 256.0 * oneOver255)); };
    // The change per frame that covers the gain difference in 128 frames: step(127) is 127 / 255 /
    // 128, about 0.0039, and takes a fresh note from 0 to 127 / 255 over the ramp.
    auto step = [&](int difference) {
        return static_cast<double>(static_cast<float>(difference * oneOver255 * static_cast<double>(rampLengthInverse)));
    };
    // Doubles just above 1.0 are 2^-52 apart, so adding 2^-60 rounds back to start and the chain
    // never moves. Computed directly, start + 300 * 2^-60 would round up to the next double, so a
    // kernel taking that shortcut here gives different factors.
    const double start = 1.0 + std::ldexp(1.0, -20);
    return {
        {"fresh note", {0.0, 0.0}, {step(127), 0.0}, true},
        {"fade-out", {factor(508 * 256), factor(127 * 256)}, {step(-508), step(-127)}, true},
        {"partly run", {factor(31 * 256 + 77), factor(200 * 256 + 5)}, {step(-1), step(55)}, true},
        {"left sums round", {start, 0.5}, {std::ldexp(1.0, -60), step(3)}, false},
        {"right sums round", {0.25, start}, {step(-3), -std::ldexp(1.0, -61) * 3}, false},
    };
}

// Where the two runs of a span differ, the first frame that does, told after what.
bool sameFrames(const std::vector<MixFrame>& expected, const std::vector<MixFrame>& mixed, const char* what,
                KernelCaseFailure* failure) {
    // Both vectors include the margin, so a write past the end of the span counts as a difference
    // too.
    for (size_t k = 0; k < expected.size(); ++k) {
        if (sameBits(expected[k].left, mixed[k].left) && sameBits(expected[k].right, mixed[k].right)) continue;
        // Nine significant digits tell any two different floats apart.
        std::snprintf(failure->text, sizeof failure->text, "%s: frame %zu: %.9g/%.9g expected, %.9g/%.9g mixed", what,
                      k, static_cast<double>(expected[k].left), static_cast<double>(expected[k].right),
                      static_cast<double>(mixed[k].left), static_cast<double>(mixed[k].right));
        return false;
    }
    return true;
}

}  // namespace

// 0.49999997 is the float just below one half: adding 0.5 and truncating would give 1, because the
// sum itself rounds to 1.0. 32767.5 would round to 32768 and is clipped, while -32768.5 rounds to
// the even -32768.
const PcmWorkedValue pcmWorkedValues[] = {
    {0.5f, 0},           {1.5f, 2},           {2.5f, 2},          {-0.5f, 0},          {-1.5f, -2},
    {-2.5f, -2},         {0.49999997f, 0},    {-0.0f, 0},         {32767.5f, 32767},   {32766.5f, 32766},
    {40000.0f, 32767},   {-40000.0f, -32768}, {-32768.5f, -32768}, {-32769.0f, -32768}, {1e30f, 32767},
    {-1e30f, -32768},    {std::numeric_limits<float>::infinity(), 32767},
    {-std::numeric_limits<float>::infinity(), -32768},
};
const int pcmWorkedValueCount = sizeof(pcmWorkedValues) / sizeof(pcmWorkedValues[0]);

bool plainSpansMatch(const FrameKernels& kernels, KernelCaseFailure* failure) {
    const std::vector<int16_t> data = testFrames();
    std::mt19937 random(1);
    char what[160];
    for (const StepCase& stepCase : stepCases) {
        for (bool forward : {true, false}) {
            for (int count : spanCounts()) {
                // Skipped, not shortened: the longer span would run out of the test data.
                if (count > stepCase.maxCount) continue;
                for (const SideGains& gains : plainGainCases) {
                    std::snprintf(what, sizeof what, "step %s %s, %d frames, gains %g/%g", stepCase.what,
                                  forward ? "forward" : "backward", count, gains.left, gains.right);
                    std::vector<MixFrame> expected = startingFrames(random, static_cast<size_t>(count) + margin);
                    // Copied before either kernel runs, since both add to what the frames already
                    // hold.
                    std::vector<MixFrame> mixed = expected;
                    const FrameSpan span = spanAt(data, random, stepCase.step, forward, count, expected.data());
                    scalarFrameKernels.plain(span, gains);
                    // Only the output differs. A second call of spanAt would draw new random
                    // numbers and give another position.
                    FrameSpan same = span;
                    same.out = mixed.data();
                    kernels.plain(same, gains);
                    if (!sameFrames(expected, mixed, what, failure)) return false;
                }
            }
        }
    }
    return true;
}

bool rampedSpansMatch(const FrameKernels& kernels, KernelCaseFailure* failure) {
    const std::vector<int16_t> data = testFrames();
    std::mt19937 random(2);
    char what[160];
    for (const StepCase& stepCase : stepCases) {
        for (bool forward : {true, false}) {
            for (int count : spanCounts()) {
                if (count > stepCase.maxCount) continue;
                for (const RampCase& ramp : rampCases()) {
                    std::snprintf(what, sizeof what, "step %s %s, %d frames, %s", stepCase.what,
                                  forward ? "forward" : "backward", count, ramp.what);
                    // Checks the classification itself. If every ramp were called inexact, the
                    // kernels would take the chain each time and still match, and the direct way
                    // would go untested. With no frames there is no addition to judge.
                    if (count > 0 && ramp.exact != rampIsExact(ramp.start, ramp.slope, count)) {
                        std::snprintf(failure->text, sizeof failure->text, "%s: the ramp should%s be exact", what,
                                      ramp.exact ? "" : " not");
                        return false;
                    }
                    std::vector<MixFrame> expected = startingFrames(random, static_cast<size_t>(count) + margin);
                    std::vector<MixFrame> mixed = expected;
                    const FrameSpan span = spanAt(data, random, stepCase.step, forward, count, expected.data());
                    // The kernel moves the factors forward in place, so each run needs its own
                    // copy of the start.
                    SideGains expectedEnd = ramp.start;
                    scalarFrameKernels.ramped(span, expectedEnd, ramp.slope);
                    FrameSpan same = span;
                    same.out = mixed.data();
                    SideGains mixedEnd = ramp.start;
                    kernels.ramped(same, mixedEnd, ramp.slope);
                    if (!sameFrames(expected, mixed, what, failure)) return false;
                    // The factors are doubles and can differ in bits that are lost in the float
                    // frames, so matching frames alone don't prove the same ramp.
                    if (!sameBits(expectedEnd.left, mixedEnd.left) || !sameBits(expectedEnd.right, mixedEnd.right)) {
                        std::snprintf(failure->text, sizeof failure->text,
                                      "%s: factors after the span: %.17g/%.17g expected, %.17g/%.17g", what,
                                      expectedEnd.left, expectedEnd.right, mixedEnd.left, mixedEnd.right);
                        return false;
                    }
                }
            }
        }
    }
    return true;
}

// The worked values in memory order, and random values, over counts and
// offsets around the vector widths; the samples around the converted ones
// stay untouched.
bool pcmConversionMatches(const FrameKernels& kernels, KernelCaseFailure* failure) {
    // Enough for the largest start and count, 2 + 40 frames.
    std::vector<MixFrame> frames(64);
    std::mt19937 random(3);
    for (int start = 0; start < 3; ++start) {
        for (int count = 1; count <= 40; ++count) {
            for (size_t i = 0; i < frames.size(); ++i) {
                // Frame i takes table entry 2i or 2i + 1 for the left side and the one 7 further
                // on for the right, both wrapping at the end. Only the inputs are used; what is
                // expected comes from the scalar kernel.
                const size_t k = 2 * i + random() % 2;
                frames[i] = {pcmWorkedValues[k % pcmWorkedValueCount].in,
                             pcmWorkedValues[(k + 7) % pcmWorkedValueCount].in};
                // Multiples of 0.5 from -35000 to 34999.5: many lie exactly halfway, and some are
                // past the clip limits.
                if (random() % 3 == 0) frames[i].left = static_cast<float>(static_cast<int32_t>(random() % 140000) - 70000) * 0.5f;
            }
            // 1234 marks samples not written. Output starts at sample 1 and takes 2 * count
            // samples, at most up to sample 80, so sample 0 and those after the span must keep the
            // mark; the loop below compares them all.
            std::vector<int16_t> expected(2 * frames.size() + 4, 1234);
            std::vector<int16_t> converted = expected;
            scalarFrameKernels.pcm16(expected.data() + 1, frames.data() + start, count);
            kernels.pcm16(converted.data() + 1, frames.data() + start, count);
            for (size_t i = 0; i < expected.size(); ++i) {
                if (expected[i] == converted[i]) continue;
                std::snprintf(failure->text, sizeof failure->text,
                              "%d frames from frame %d: sample %zu: %d expected, %d converted", count, start, i,
                              expected[i], converted[i]);
                return false;
            }
        }
    }
    return true;
}
