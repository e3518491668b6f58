// Which kernel runs: what the CPU offers and the one in use.
#include "mixer/mix_kernel.h"

#include <atomic>
#include <cstring>

#include "mixer/frame_kernels.h"

namespace {

constexpr int noKernelYet = -1;

// Written by mixKernelSelect on the thread that starts playback, read by the
// render thread; nothing else is published through it, so relaxed order will do.
std::atomic<int> activeKernel{noKernelYet};

}  // namespace

const char* mixKernelName(MixKernel kernel) {
    switch (kernel) {
        case MixKernel::scalar: return "scalar";
        case MixKernel::sse2: return "sse2";
        case MixKernel::avx2: return "avx2";
        case MixKernel::avx512: return "avx512";
        case MixKernel::simd128: return "simd128";
    }
    return "unknown";
}

bool mixKernelFromName(const char* name, MixKernel* kernel) {
    if (name == nullptr) return false;
    for (MixKernel candidate : allMixKernels) {
        if (std::strcmp(name, mixKernelName(candidate)) == 0) {
            *kernel = candidate;
            return true;
        }
    }
    return false;
}

bool mixKernelSupported(MixKernel kernel) {
#if SONGBOX_VECTOR_KERNELS
    // Also safe before the C++ constructors have run; it returns at once after the first time.
    __builtin_cpu_init();
    switch (kernel) {
        case MixKernel::scalar:
        case MixKernel::sse2: return true;
        case MixKernel::avx2: return __builtin_cpu_supports("avx2");
        case MixKernel::avx512:
            return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
                   __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512bw") &&
                   __builtin_cpu_supports("avx512vl");
        case MixKernel::simd128: return false;
    }
    return false;
#elif SONGBOX_SIMD128_KERNEL
    // A module with vector instructions loads only where they run.
    return kernel == MixKernel::scalar || kernel == MixKernel::simd128;
#else
    return kernel == MixKernel::scalar;
#endif
}

MixKernel mixKernelBest() {
    // The last kernel listed is the fastest, scalar (always supported) the first.
    MixKernel best = MixKernel::scalar;
    for (MixKernel kernel : allMixKernels) {
        if (mixKernelSupported(kernel)) best = kernel;
    }
    return best;
}

void mixKernelSelect(MixKernel kernel) { activeKernel.store(static_cast<int>(kernel), std::memory_order_relaxed); }

MixKernel mixKernelActive() {
    int kernel = activeKernel.load(std::memory_order_relaxed);
    if (kernel == noKernelYet) {
        kernel = static_cast<int>(mixKernelBest());
        activeKernel.store(kernel, std::memory_order_relaxed);
    }
    return static_cast<MixKernel>(kernel);
}

const FrameKernels& frameKernels(MixKernel kernel) {
    switch (kernel) {
#if SONGBOX_VECTOR_KERNELS
        case MixKernel::sse2: return sse2FrameKernels;
        case MixKernel::avx2: return avx2FrameKernels;
        case MixKernel::avx512: return avx512FrameKernels;
#endif
#if SONGBOX_SIMD128_KERNEL
        case MixKernel::simd128: return simd128FrameKernels;
#endif
        default: break;
    }
    return scalarFrameKernels;
}
