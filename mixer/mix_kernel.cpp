// Which kernel runs: what the CPU offers, what the user asked for through
// SONGBOX_MIXER, and the one in use.
#include "mixer/mix_kernel.h"

#include <atomic>
#include <cstdio>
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

// Appends text to the message, cutting it at the message's end.
void append(MixKernelMessage* message, const char* text) {
    size_t used = std::strlen(message->text);
    std::snprintf(message->text + used, sizeof message->text - used, "%s", text);
}

void explainUnsupported(MixKernelMessage* message, const char* name, MixKernel kernel) {
    message->text[0] = '\0';
    append(message, "SONGBOX_MIXER=");
    append(message, name);
    if (SONGBOX_VECTOR_KERNELS) {
        append(message, ": this CPU has no ");
        append(message, kernelFeature(kernel));
    } else {
        append(message, ": this build has the scalar kernel only");
    }
    append(message, " (it can run:");
    for (MixKernel candidate : allKernels) {
        if (!mixKernelSupported(candidate)) continue;
        append(message, " ");
        append(message, mixKernelName(candidate));
    }
    append(message, ")");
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
    }
    return false;
#else
    return kernel == MixKernel::scalar;
#endif
}

MixKernel mixKernelBest() {
    // The last kernel listed is the fastest, scalar (always supported) the first.
    MixKernel best = MixKernel::scalar;
    for (MixKernel kernel : allKernels) {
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

bool mixKernelSelectFromEnvironment(MixKernelMessage* message) {
    const char* name = std::getenv("SONGBOX_MIXER");
    if (name == nullptr || name[0] == '\0') {
        mixKernelSelect(mixKernelBest());
        return true;
    }
    MixKernel kernel;
    if (!mixKernelFromName(name, &kernel)) {
        if (message) {
            std::snprintf(message->text, sizeof message->text,
                          "SONGBOX_MIXER=%.40s: no such mixing kernel (known: scalar sse2 avx2 avx512)", name);
        }
        return false;
    }
    if (!mixKernelSupported(kernel)) {
        if (message) explainUnsupported(message, name, kernel);
        return false;
    }
    mixKernelSelect(kernel);
    return true;
}

const FrameKernels& frameKernels(MixKernel kernel) {
    switch (kernel) {
#if SONGBOX_VECTOR_KERNELS
        case MixKernel::sse2: return sse2FrameKernels;
        case MixKernel::avx2: return avx2FrameKernels;
        case MixKernel::avx512: return avx512FrameKernels;
#endif
        default: break;
    }
    return scalarFrameKernels;
}
