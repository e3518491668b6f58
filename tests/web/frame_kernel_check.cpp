// The browser build's mixing kernel against the scalar one, in WebAssembly:
// the cases every kernel must match it on (tests/support/frame_kernel_cases.h),
// run by tests/web_wasm_test.py through frame_kernel_check.wasm, which the
// browser build makes beside songbox.wasm. No test framework runs there:
// one call runs every case and gives a verdict.
#include <cstdlib>
#include <cstring>
#include <new>

#include "mixer/mix_kernel.h"
#include "tests/support/frame_kernel_cases.h"

// The cases keep their data in std::vector, which allocates with the new
// that may throw; the build has no exceptions, so a failure ends the check.
void* operator new(std::size_t size) {
    void* memory = std::malloc(size);
    if (!memory) std::abort();
    return memory;
}

namespace {

constexpr size_t verdictCapacity = 600;
char verdict[verdictCapacity];

void append(const char* text) { std::strncat(verdict, text, verdictCapacity - std::strlen(verdict) - 1); }

}  // namespace

// "KERNEL: exact", or "KERNEL: " and the first case that differs, for the
// kernel the build chooses, which must not be the scalar one itself.
extern "C" const char* frame_kernel_check() {
    const MixKernel kernel = mixKernelBest();
    verdict[0] = '\0';
    append(mixKernelName(kernel));
    append(": ");
    const FrameKernels& kernels = frameKernels(kernel);
    KernelCaseFailure failure{};
    if (!plainSpansMatch(kernels, &failure) || !rampedSpansMatch(kernels, &failure) ||
        !pcmConversionMatches(kernels, &failure)) {
        append(failure.text);
    } else {
        append("exact");
    }
    return verdict;
}
