// Which kernel runs: what the CPU offers, what the user asked for through
// SONGBOX_MIXER, and the one in use.
#include "mixer/mix_kernel.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "mixer/frame_kernels.h"

namespace {

constexpr MixKernel allKernels[] = {MixKernel::scalar, MixKernel::sse2, MixKernel::avx2, MixKernel::avx512};
constexpr int noKernelYet = -1;

// Written by mixKernelSelect on the thread that starts playback, read by the
// render thread; nothing else is published through it, so relaxed order will do.
std::atomic<int> activeKernel{noKernelYet};

// What the user is told the kernel needs.
const char* kernelFeature(MixKernel kernel) {
    switch (kernel) {
        case MixKernel::sse2: return "SSE2";
        case MixKernel::avx2: return "AVX2";
        case MixKernel::avx512: return "AVX-512";
        case MixKernel::scalar: break;
    }
    return "nothing";
}

std::string supportedList() {
    std::string list;
    for (MixKernel kernel : allKernels) {
        if (!mixKernelSupported(kernel)) continue;
        if (!list.empty()) list += ' ';
        list += mixKernelName(kernel);
    }
    return list;
}

}  // namespace

const char* mixKernelName(MixKernel kernel) {
    switch (kernel) {
        case MixKernel::scalar: return "scalar";
        case MixKernel::sse2: return "sse2";
        case MixKernel::avx2: return "avx2";
        case MixKernel::avx512: return "avx512";
    }
    return "unknown";
}

bool mixKernelFromName(const char* name, MixKernel* kernel) {
    if (name == nullptr) return false;
    for (MixKernel candidate : allKernels) {
        if (std::strcmp(name, mixKernelName(candidate)) == 0) {
            *kernel = candidate;
            return true;
        }
    }
    return false;
}

bool mixKernelSupported(MixKernel kernel) {
#if defined(__x86_64__)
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
    }
    return false;
#else
    return kernel == MixKernel::scalar;
#endif
}

MixKernel mixKernelBest() {
    for (MixKernel kernel : {MixKernel::avx512, MixKernel::avx2, MixKernel::sse2}) {
        if (mixKernelSupported(kernel)) return kernel;
    }
    return MixKernel::scalar;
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

bool mixKernelSelectFromEnvironment(std::string* message) {
    const char* name = std::getenv("SONGBOX_MIXER");
    if (name == nullptr || name[0] == '\0') {
        mixKernelSelect(mixKernelBest());
        return true;
    }
    MixKernel kernel;
    if (!mixKernelFromName(name, &kernel)) {
        if (message) *message = std::string("SONGBOX_MIXER=") + name + ": no such mixing kernel (known: scalar sse2 avx2 avx512)";
        return false;
    }
    if (!mixKernelSupported(kernel)) {
        if (message) *message = std::string("SONGBOX_MIXER=") + name + ": this CPU has no " + kernelFeature(kernel) +
                   " (it can run: " + supportedList() + ")";
        return false;
    }
    mixKernelSelect(kernel);
    return true;
}

const FrameKernels& frameKernels(MixKernel kernel) {
    switch (kernel) {
#if defined(__x86_64__)
        case MixKernel::sse2: return sse2FrameKernels;
        case MixKernel::avx2: return avx2FrameKernels;
        case MixKernel::avx512: return avx512FrameKernels;
#endif
        default: break;
    }
    return scalarFrameKernels;
}
