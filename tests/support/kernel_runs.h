// Parameters for mixer tests: every kernel this CPU runs, with silent voices
// skipped and mixed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mixer/mix_kernel.h"

struct KernelRun {
    MixKernel kernel;
    bool skipSilent;
};

inline std::vector<KernelRun> kernelRuns() {
    std::vector<KernelRun> runs;
    for (MixKernel kernel : {MixKernel::scalar, MixKernel::sse2, MixKernel::avx2, MixKernel::avx512}) {
        if (!mixKernelSupported(kernel)) continue;
        runs.push_back({kernel, true});
        runs.push_back({kernel, false});
    }
    return runs;
}

inline std::string kernelRunName(const ::testing::TestParamInfo<KernelRun>& info) {
    return std::string(mixKernelName(info.param.kernel)) + (info.param.skipSilent ? "_skipping" : "_mixing");
}
