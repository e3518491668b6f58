/*
 * Checks the conversion of float stereo frames to 16-bit PCM, once for each listed mixing kernel
 * that the machine supports. The selected kernel is shared state, so the fixture sets it before a
 * test and selects the best one again afterwards.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixer/mix_kernel.h"
#include "output/pcm.h"

namespace {

// The conversion follows the active mixing kernel: each runs the same cases.
class OutputPcm : public ::testing::TestWithParam<MixKernel> {
protected:
    void SetUp() override { mixKernelSelect(GetParam()); }
    void TearDown() override { mixKernelSelect(mixKernelBest()); }
};

TEST_P(OutputPcm, RoundsHalfToEvenAndClips) {
    struct Case {
        float in;
        int16_t out;
    };
    // Ties go to the even neighbour: 1.5 and 2.5 both give 2, and 32766.5 gives 32766. 0.49999997
    // is the float just below a half, which adding 0.5 and truncating would turn into 1. 1e30 is
    // beyond a 32-bit integer too, so it must be clipped before it is converted.
    const Case cases[] = {
        {0.5f, 0},          {1.5f, 2},         {2.5f, 2},           {-0.5f, 0},
        {-1.5f, -2},        {-2.5f, -2},       {0.49999997f, 0},    {1.25f, 1},
        {-1.75f, -2},       {32767.5f, 32767}, {32766.5f, 32766},   {40000.0f, 32767},
        {-32768.5f, -32768}, {-40000.0f, -32768}, {1e30f, 32767},   {-1e30f, -32768},
    };
    for (const Case& c : cases) {
        MixFrame frame{c.in, c.in};
        int16_t pcm[2] = {111, 111};
        convertToPcm16(pcm, &frame, 1);
        EXPECT_EQ(pcm[0], c.out) << "left " << c.in;
        EXPECT_EQ(pcm[1], c.out) << "right " << c.in;
    }
}

TEST_P(OutputPcm, KeepsFrameOrderLeftFirst) {
    const MixFrame frames[3] = {{1.0f, -1.0f}, {100.4f, 200.6f}, {-3.0f, 3.0f}};
    int16_t pcm[6] = {};
    convertToPcm16(pcm, frames, 3);
    const int16_t expected[6] = {1, -1, 100, 201, -3, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(pcm[i], expected[i]) << "sample " << i;
}

TEST_P(OutputPcm, WritesNothingForNoFramesOrNoBuffer) {
    const MixFrame frame{5.0f, 5.0f};
    // Neither 7 may change, whether the count is zero or negative or a pointer is null.
    int16_t pcm[2] = {7, 7};
    convertToPcm16(pcm, &frame, 0);
    convertToPcm16(pcm, &frame, -3);
    convertToPcm16(pcm, nullptr, 1);
    convertToPcm16(nullptr, &frame, 1);
    EXPECT_EQ(pcm[0], 7);
    EXPECT_EQ(pcm[1], 7);
}

std::vector<MixKernel> supportedKernels() {
    std::vector<MixKernel> kernels;
    for (MixKernel kernel : {MixKernel::scalar, MixKernel::sse2, MixKernel::avx2, MixKernel::avx512}) {
        if (mixKernelSupported(kernel)) kernels.push_back(kernel);
    }
    return kernels;
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique.
std::string kernelName(const ::testing::TestParamInfo<MixKernel>& param) { return mixKernelName(param.param); }

INSTANTIATE_TEST_SUITE_P(Kernels, OutputPcm, ::testing::ValuesIn(supportedKernels()), kernelName);

}  // namespace
