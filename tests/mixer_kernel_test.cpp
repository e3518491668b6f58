// The mixing kernels: how one is chosen, and each kernel's frame loops and
// PCM conversion against the scalar reference, bit for bit, over the cases
// where a vector form can go wrong (tests/support/frame_kernel_cases.h).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "mixer/frame_kernels.h"
#include "mixer/mix_kernel.h"
#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "module/song.h"
#include "output/pcm.h"
#include "tests/support/frame_kernel_cases.h"

namespace {

constexpr MixKernel allKernels[] = {MixKernel::scalar, MixKernel::sse2, MixKernel::avx2, MixKernel::avx512};
constexpr float gainToFactor = 1.0f / 255.0f;
constexpr float rampLengthInverse = 1.0f / 128.0f;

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

class FrameKernelTest : public ::testing::TestWithParam<MixKernel> {
protected:
    const FrameKernels& kernels() const { return frameKernels(GetParam()); }
};

TEST_P(FrameKernelTest, PlainSpansMatchTheScalarLoop) {
    KernelCaseFailure failure{};
    EXPECT_TRUE(plainSpansMatch(kernels(), &failure)) << failure.text;
}

TEST_P(FrameKernelTest, RampedSpansMatchTheScalarChain) {
    KernelCaseFailure failure{};
    EXPECT_TRUE(rampedSpansMatch(kernels(), &failure)) << failure.text;
}

// NaN, which the mixer never makes: any result will do, but no crash.
TEST_P(FrameKernelTest, PcmConversionRoundsAndClipsLikeTheScalarOne) {
    KernelCaseFailure failure{};
    EXPECT_TRUE(pcmConversionMatches(kernels(), &failure)) << failure.text;
    // The worked values themselves, through convertToPcm16 as the renderer calls it.
    mixKernelSelect(GetParam());
    for (int i = 0; i < pcmWorkedValueCount; ++i) {
        const PcmWorkedValue& c = pcmWorkedValues[i];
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
