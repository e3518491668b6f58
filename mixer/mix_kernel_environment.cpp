// The kernel the user asks for through SONGBOX_MIXER, and why one cannot
// run. Kept apart from the rest of the choice, so that a system without an
// environment (the browser) leaves it out, and with it the C library's
// formatted output.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "mixer/frame_kernels.h"
#include "mixer/mix_kernel.h"

namespace {

// What the user is told the kernel needs.
const char* kernelFeature(MixKernel kernel) {
    switch (kernel) {
        case MixKernel::sse2: return "SSE2";
        case MixKernel::avx2: return "AVX2";
        case MixKernel::avx512: return "AVX-512";
        case MixKernel::simd128: return "WebAssembly SIMD";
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
    for (MixKernel candidate : allMixKernels) {
        if (!mixKernelSupported(candidate)) continue;
        append(message, " ");
        append(message, mixKernelName(candidate));
    }
    append(message, ")");
}

}  // namespace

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
