// The mixer's frame loops come in several forms of the same arithmetic, one
// per instruction set; every one gives the same output, bit for bit, as the
// scalar reference. The form is chosen from what the CPU can run, by the
// program at start or, failing that, at the first mix; the PCM conversion
// follows the same choice. A size build (SONGBOX_SCALAR_MIXER_ONLY) carries
// the scalar form alone.
#pragma once

#include <cstddef>

enum class MixKernel { scalar, sse2, avx2, avx512, simd128 };
// Every kernel of the target, slowest first: WebAssembly's vectors there, x86's elsewhere.
#if defined(__wasm__)
constexpr MixKernel allMixKernels[] = {MixKernel::scalar, MixKernel::simd128};
#else
constexpr MixKernel allMixKernels[] = {MixKernel::scalar, MixKernel::sse2, MixKernel::avx2, MixKernel::avx512};
#endif

// "scalar", "sse2", "avx2", "avx512", "simd128".
const char* mixKernelName(MixKernel kernel);
// False for a name that is none of those.
bool mixKernelFromName(const char* name, MixKernel* kernel);

// This CPU and this build can run the kernel: scalar always, sse2 on every
// x86-64, the others where the CPU has them; simd128 in a WebAssembly build
// made with its vectors; nothing but scalar elsewhere.
bool mixKernelSupported(MixKernel kernel);
// The fastest supported kernel.
MixKernel mixKernelBest();

// Precondition: mixKernelSupported(kernel). Call between mixer calls only.
void mixKernelSelect(MixKernel kernel);
// The kernel in use; mixKernelBest() until something is selected.
MixKernel mixKernelActive();

// Room for the longest explanation below, with its terminator.
constexpr size_t mixKernelMessageCapacity = 160;

// One line for the user, without a line feed.
struct MixKernelMessage {
    char text[mixKernelMessageCapacity];
};

// Chooses once at start: the kernel that SONGBOX_MIXER names, or the best
// one when the variable is unset or empty. False when it names an unknown
// kernel or one this CPU or this build lacks; then message (if not null)
// says why and the active kernel is unchanged.
bool mixKernelSelectFromEnvironment(MixKernelMessage* message);
