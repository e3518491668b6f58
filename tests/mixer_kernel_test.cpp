// The mixing kernels: how one is chosen, and each kernel's frame loops and
// PCM conversion against the scalar reference, bit for bit, over the cases
// where a vector form can go wrong: counts around the lane widths, backward
// steps, zero, tiny and huge steps, extreme sample values, ramps whose
// factors a lane cannot form exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mixer/frame_kernels.h"
#include "mixer/mix_kernel.h"
#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "module/song.h"
#include "output/play.h"

namespace {

constexpr MixKernel allKernels[] = {MixKernel::scalar, MixKernel::sse2, MixKernel::avx2, MixKernel::avx512};
constexpr uint64_t unit = uint64_t{1} << 32;  // 1.0 in 32.32
constexpr float gainToFactor = 1.0f / 255.0f;
constexpr float rampLengthInverse = 1.0f / 128.0f;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// Restores what the tests change: the environment variable, the kernel and skipping.
class KernelChoiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* mixer = std::getenv("SONGBOX_MIXER");
        savedMixer = mixer ? mixer : "";
        hadMixer = mixer != nullptr;
    }
    void TearDown() override {
        if (hadMixer) {
            setenv("SONGBOX_MIXER", savedMixer.c_str(), 1);
        } else {
            unsetenv("SONGBOX_MIXER");
        }
        mixKernelSelect(mixKernelBest());
    }

    std::string savedMixer;
    bool hadMixer = false;
};

TEST_F(KernelChoiceTest, NamesGoBothWays) {
    const char* names[] = {"scalar", "sse2", "avx2", "avx512"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(names[i], mixKernelName(allKernels[i]));
        MixKernel kernel = MixKernel::scalar;
        ASSERT_TRUE(mixKernelFromName(names[i], &kernel)) << names[i];
        EXPECT_EQ(allKernels[i], kernel);
    }
    MixKernel kernel = MixKernel::avx2;
    for (const char* name : {"", "AVX2", "avx", "avx5122", "sse", "scalar "}) {
        EXPECT_FALSE(mixKernelFromName(name, &kernel)) << "'" << name << "'";
    }
    EXPECT_FALSE(mixKernelFromName(nullptr, &kernel));
    EXPECT_EQ(MixKernel::avx2, kernel) << "a failed lookup leaves the kernel alone";
}

TEST_F(KernelChoiceTest, BestIsTheLastSupportedKernel) {
    EXPECT_TRUE(mixKernelSupported(MixKernel::scalar));
#if defined(__x86_64__)
    EXPECT_TRUE(mixKernelSupported(MixKernel::sse2));
#else
    for (MixKernel kernel : {MixKernel::sse2, MixKernel::avx2, MixKernel::avx512}) {
        EXPECT_FALSE(mixKernelSupported(kernel)) << mixKernelName(kernel);
    }
#endif
    MixKernel fastest = MixKernel::scalar;
    for (MixKernel kernel : allKernels) {
        if (mixKernelSupported(kernel)) fastest = kernel;
    }
    EXPECT_EQ(fastest, mixKernelBest());
    // Every CPU with AVX-512 has AVX2.
    if (mixKernelSupported(MixKernel::avx512)) {
        EXPECT_TRUE(mixKernelSupported(MixKernel::avx2));
    }
}

// The runs under an emulated CPU name the kernel that must come out best there.
TEST_F(KernelChoiceTest, BestIsWhatTheRunnerExpects) {
    const char* expected = std::getenv("SONGBOX_EXPECT_MIXER");
    if (expected == nullptr) GTEST_SKIP() << "SONGBOX_EXPECT_MIXER unset: no CPU to expect";
    EXPECT_STREQ(expected, mixKernelName(mixKernelBest()));
}

TEST_F(KernelChoiceTest, SelectSetsTheActiveKernel) {
    for (MixKernel kernel : allKernels) {
        if (!mixKernelSupported(kernel)) continue;
        mixKernelSelect(kernel);
        EXPECT_EQ(kernel, mixKernelActive());
    }
}

TEST_F(KernelChoiceTest, EnvironmentChoosesOrExplains) {
    // Unset or empty: the best.
    mixKernelSelect(MixKernel::scalar);
    unsetenv("SONGBOX_MIXER");
    MixKernelMessage message{};
    EXPECT_TRUE(mixKernelSelectFromEnvironment(&message));
    EXPECT_EQ(mixKernelBest(), mixKernelActive());
    mixKernelSelect(MixKernel::scalar);
    setenv("SONGBOX_MIXER", "", 1);
    EXPECT_TRUE(mixKernelSelectFromEnvironment(&message));
    EXPECT_EQ(mixKernelBest(), mixKernelActive());

    std::string supported;
    for (MixKernel kernel : allKernels) {
        if (!mixKernelSupported(kernel)) continue;
        supported += (supported.empty() ? "" : " ") + std::string(mixKernelName(kernel));
    }
    for (MixKernel kernel : allKernels) {
        SCOPED_TRACE(mixKernelName(kernel));
        const MixKernel before = kernel == MixKernel::scalar ? mixKernelBest() : MixKernel::scalar;
        mixKernelSelect(before);
        setenv("SONGBOX_MIXER", mixKernelName(kernel), 1);
        message = MixKernelMessage{};
        if (mixKernelSupported(kernel)) {
            EXPECT_TRUE(mixKernelSelectFromEnvironment(&message));
            EXPECT_EQ(kernel, mixKernelActive());
            EXPECT_STREQ("", message.text);
        } else {
            EXPECT_FALSE(mixKernelSelectFromEnvironment(&message));
            EXPECT_EQ(before, mixKernelActive());
            const char* feature = kernel == MixKernel::avx512 ? "AVX-512" : kernel == MixKernel::avx2 ? "AVX2" : "SSE2";
            EXPECT_EQ(std::string("SONGBOX_MIXER=") + mixKernelName(kernel) + ": this CPU has no " + feature +
                          " (it can run: " + supported + ")",
                      message.text);
        }
    }

    mixKernelSelect(MixKernel::scalar);
    setenv("SONGBOX_MIXER", "fastest", 1);
    EXPECT_FALSE(mixKernelSelectFromEnvironment(&message));
    EXPECT_EQ(MixKernel::scalar, mixKernelActive());
    EXPECT_STREQ("SONGBOX_MIXER=fastest: no such mixing kernel (known: scalar sse2 avx2 avx512)", message.text);
    EXPECT_EQ(nullptr, std::strchr(message.text, '\n'));
}

// ---- rampIsExact: the condition under which lanes may skip the chain.

TEST(RampExactness, HoldsForRampsAsTheMixerMakesThemAndFailsWhereTheChainRounds) {
    const double oneOver255 = gainToFactor;
    auto factor = [&](double gain) { return static_cast<double>(static_cast<float>(gain * oneOver255)); };
    auto step = [&](int difference) {
        return static_cast<double>(
            static_cast<float>(difference * oneOver255 * static_cast<double>(rampLengthInverse)));
    };
    // Every start gain and difference the voices can produce, full ramp length.
    for (int gain : {0, 1, 63, 127, 254, 255, 508}) {
        for (int difference : {-508, -255, -127, -1, 1, 2, 127, 255, 508}) {
            const SideGains start{factor(gain), factor(gain / 2.0 + 0.00390625)};
            const SideGains slope{step(difference), step(-difference)};
            EXPECT_TRUE(rampIsExact(start, slope, 128)) << gain << " " << difference;
        }
    }
    EXPECT_TRUE(rampIsExact({0.5, 0.25}, {0.0, 0.0}, 1 << 30)) << "no slope, nothing to round";
    EXPECT_TRUE(rampIsExact({1.0, 1.0}, {1e-30, 0.0}, 0)) << "no frames, no sums";

    // A slope far below the start's last bit: start + slope rounds.
    const double start = 1.0 + std::ldexp(1.0, -20);
    const double tiny = std::ldexp(1.0, -60);
    EXPECT_NE(start + tiny - start, tiny);
    EXPECT_FALSE(rampIsExact({start, 0.5}, {tiny, 0.0}, 1));
    EXPECT_FALSE(rampIsExact({0.5, start}, {0.0, tiny}, 1)) << "the right side counts as much";
    // Exact for a few frames, not for many: a slope of 31 significant bits
    // times a frame count of 30 bits needs more than a double holds.
    const double wide = std::ldexp(1.0, -40) + std::ldexp(1.0, -70);
    EXPECT_TRUE(rampIsExact({0.0, 0.0}, {wide, 0.0}, 1000));
    EXPECT_FALSE(rampIsExact({0.0, 0.0}, {wide, 0.0}, 1 << 30));
}

// ---- The frame loops of each kernel against the scalar ones.

// Sample frames with the extremes and random values in between, and room
// for long spans either way.
std::vector<int16_t> testFrames() {
    std::mt19937 random(99);
    std::vector<int16_t> frames(1 << 16);
    for (size_t i = 0; i < frames.size(); ++i) {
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
    const uint64_t reach = step * static_cast<uint64_t>(count > 0 ? count - 1 : 0) / unit + 1;
    const uint64_t room = data.size() - 2 - reach;
    const uint64_t frame = forward ? random() % 64 : room - random() % 64;
    const uint64_t position = (forward ? frame : frame + reach - 1) * unit + static_cast<uint32_t>(random());
    return {data.data(), position, forward ? step : 0 - step, out, count};
}

class FrameKernelTest : public ::testing::TestWithParam<MixKernel> {
protected:
    const FrameKernels& kernels() const { return frameKernels(GetParam()); }
};

// The factors a voice can have: plain gains, and some that are not.
const SideGains plainGainCases[] = {
    {0.0, 0.0},
    {static_cast<float>(127 * static_cast<double>(gainToFactor)), 0.0},
    {static_cast<float>(31 * static_cast<double>(gainToFactor)), static_cast<float>(95 * static_cast<double>(gainToFactor))},
    {1.0, static_cast<float>(508 * static_cast<double>(gainToFactor))},
    {static_cast<float>(0.3), static_cast<float>(1e-7)},
};

void expectSameFrames(const std::vector<MixFrame>& expected, const std::vector<MixFrame>& mixed) {
    for (size_t k = 0; k < expected.size(); ++k) {
        ASSERT_TRUE(sameBits(expected[k].left, mixed[k].left) && sameBits(expected[k].right, mixed[k].right))
            << "frame " << k << ": " << expected[k].left << "/" << expected[k].right << " expected, "
            << mixed[k].left << "/" << mixed[k].right << " mixed";
    }
}

TEST_P(FrameKernelTest, PlainSpansMatchTheScalarLoop) {
    const std::vector<int16_t> data = testFrames();
    std::mt19937 random(1);
    constexpr size_t margin = 3;  // frames after the span that must stay untouched
    for (const StepCase& stepCase : stepCases) {
        for (bool forward : {true, false}) {
            for (int count : spanCounts()) {
                if (count > stepCase.maxCount) continue;
                for (const SideGains& gains : plainGainCases) {
                    SCOPED_TRACE(std::string(stepCase.what) + (forward ? " forward, " : " backward, ") +
                                 std::to_string(count) + " frames, gains " + std::to_string(gains.left) + "/" +
                                 std::to_string(gains.right));
                    std::vector<MixFrame> expected = startingFrames(random, static_cast<size_t>(count) + margin);
                    std::vector<MixFrame> mixed = expected;
                    const FrameSpan span = spanAt(data, random, stepCase.step, forward, count, expected.data());
                    scalarFrameKernels.plain(span, gains);
                    FrameSpan same = span;
                    same.out = mixed.data();
                    kernels().plain(same, gains);
                    expectSameFrames(expected, mixed);
                    if (HasFatalFailure()) return;
                }
            }
        }
    }
}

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
    auto factor = [&](double rampGain) { return static_cast<double>(static_cast<float>(rampGain / 256.0 * oneOver255)); };
    auto step = [&](int difference) {
        return static_cast<double>(static_cast<float>(difference * oneOver255 * static_cast<double>(rampLengthInverse)));
    };
    const double start = 1.0 + std::ldexp(1.0, -20);
    return {
        {"fresh note", {0.0, 0.0}, {step(127), 0.0}, true},
        {"fade-out", {factor(508 * 256), factor(127 * 256)}, {step(-508), step(-127)}, true},
        {"partly run", {factor(31 * 256 + 77), factor(200 * 256 + 5)}, {step(-1), step(55)}, true},
        {"left sums round", {start, 0.5}, {std::ldexp(1.0, -60), step(3)}, false},
        {"right sums round", {0.25, start}, {step(-3), -std::ldexp(1.0, -61) * 3}, false},
    };
}

TEST_P(FrameKernelTest, RampedSpansMatchTheScalarChain) {
    const std::vector<int16_t> data = testFrames();
    std::mt19937 random(2);
    constexpr size_t margin = 3;
    for (const StepCase& stepCase : stepCases) {
        for (bool forward : {true, false}) {
            for (int count : spanCounts()) {
                if (count > stepCase.maxCount) continue;
                for (const RampCase& ramp : rampCases()) {
                    SCOPED_TRACE(std::string(stepCase.what) + (forward ? " forward, " : " backward, ") +
                                 std::to_string(count) + " frames, " + ramp.what);
                    if (count > 0) {
                        ASSERT_EQ(ramp.exact, rampIsExact(ramp.start, ramp.slope, count));
                    }
                    std::vector<MixFrame> expected = startingFrames(random, static_cast<size_t>(count) + margin);
                    std::vector<MixFrame> mixed = expected;
                    const FrameSpan span = spanAt(data, random, stepCase.step, forward, count, expected.data());
                    SideGains expectedEnd = ramp.start;
                    scalarFrameKernels.ramped(span, expectedEnd, ramp.slope);
                    FrameSpan same = span;
                    same.out = mixed.data();
                    SideGains mixedEnd = ramp.start;
                    kernels().ramped(same, mixedEnd, ramp.slope);
                    expectSameFrames(expected, mixed);
                    if (HasFatalFailure()) return;
                    ASSERT_TRUE(sameBits(expectedEnd.left, mixedEnd.left) && sameBits(expectedEnd.right, mixedEnd.right))
                        << "factors after the span: " << expectedEnd.left << "/" << expectedEnd.right << " expected, "
                        << mixedEnd.left << "/" << mixedEnd.right;
                }
            }
        }
    }
}

// Floats in memory order, the worked values, the clip limits, huge values,
// NaN (which the mixer never makes: any result will do, but no crash), and
// counts and offsets around the vector widths.
TEST_P(FrameKernelTest, PcmConversionRoundsAndClipsLikeTheScalarOne) {
    struct Case {
        float in;
        int16_t out;
    };
    const Case worked[] = {
        {0.5f, 0},           {1.5f, 2},           {2.5f, 2},          {-0.5f, 0},          {-1.5f, -2},
        {-2.5f, -2},         {0.49999997f, 0},    {-0.0f, 0},         {32767.5f, 32767},   {32766.5f, 32766},
        {40000.0f, 32767},   {-40000.0f, -32768}, {-32768.5f, -32768}, {-32769.0f, -32768}, {1e30f, 32767},
        {-1e30f, -32768},    {std::numeric_limits<float>::infinity(), 32767},
        {-std::numeric_limits<float>::infinity(), -32768},
    };
    constexpr int workedCount = sizeof(worked) / sizeof(worked[0]);
    std::vector<MixFrame> frames(64);
    std::mt19937 random(3);
    for (int start = 0; start < 3; ++start) {
        for (int count = 1; count <= 40; ++count) {
            SCOPED_TRACE(std::to_string(count) + " frames from frame " + std::to_string(start));
            for (size_t i = 0; i < frames.size(); ++i) {
                const size_t k = 2 * i + random() % 2;
                frames[i] = {worked[k % workedCount].in, worked[(k + 7) % workedCount].in};
                if (random() % 3 == 0) frames[i].left = static_cast<float>(static_cast<int32_t>(random() % 140000) - 70000) * 0.5f;
            }
            std::vector<int16_t> expected(2 * frames.size() + 4, 1234);
            std::vector<int16_t> converted = expected;
            scalarFrameKernels.pcm16(expected.data() + 1, frames.data() + start, count);
            kernels().pcm16(converted.data() + 1, frames.data() + start, count);
            for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(expected[i], converted[i]) << "sample " << i;
        }
    }
    // The worked values themselves, through convertToPcm16 as the renderer calls it.
    mixKernelSelect(GetParam());
    for (const Case& c : worked) {
        const MixFrame frame{c.in, c.in};
        int16_t pcm[2] = {};
        convertToPcm16(pcm, &frame, 1);
        EXPECT_EQ(c.out, pcm[0]) << "left " << c.in;
        EXPECT_EQ(c.out, pcm[1]) << "right " << c.in;
    }
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<MixFrame> nans(33, MixFrame{nan, -nan});
    std::vector<int16_t> pcm(66);
    convertToPcm16(pcm.data(), nans.data(), 33);
    mixKernelSelect(mixKernelBest());
}

std::vector<MixKernel> supportedKernels() {
    std::vector<MixKernel> kernels;
    for (MixKernel kernel : allKernels) {
        if (mixKernelSupported(kernel)) kernels.push_back(kernel);
    }
    return kernels;
}

std::string kernelName(const ::testing::TestParamInfo<MixKernel>& info) { return mixKernelName(info.param); }

INSTANTIATE_TEST_SUITE_P(Kernels, FrameKernelTest, ::testing::ValuesIn(supportedKernels()), kernelName);

}  // namespace
