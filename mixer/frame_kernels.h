// The frame loops behind each MixKernel. The span logic (boundary, ramp
// set-up, wrap and reflection) and the few frames before the data stay on
// the scalar path in mixer.cpp; a kernel mixes the frames of a span that lie
// at or after frame 0.
//
// Why the vector forms can match the scalar loop bit for bit: the
// interpolated value s0 + (m / 2^31)(s1 - s0), m = fraction >> 1, equals
// N / 2^31 with |N| <= 2^46, so every double step of it is exact whatever the
// order; and a ramp's gain factors start + k * slope are exact whenever
// rampIsExact (volume_ramp.h) says so, other ramps taking the scalar chain.
// What remains, out + value * gain rounded to double and then to float, is
// done per frame in the scalar order, and each output frame receives one
// voice's contribution at a time, so lanes may hold neighbouring frames of a
// span.
#pragma once

#include <cstdint>

// The vector forms exist for x86-64, unless the build asks for the scalar one alone.
#if defined(__x86_64__) && !defined(SONGBOX_SCALAR_MIXER_ONLY)
#define SONGBOX_VECTOR_KERNELS 1
#else
#define SONGBOX_VECTOR_KERNELS 0
#endif
// And for WebAssembly, whose vector kernel alone is built with its vector
// instructions (frame_kernel_simd128.cpp).
#if defined(__wasm__) && !defined(SONGBOX_SCALAR_MIXER_ONLY)
#define SONGBOX_SIMD128_KERNEL 1
#else
#define SONGBOX_SIMD128_KERNEL 0
#endif

#include "mixer/mix_kernel.h"
#include "mixer/mixer.h"
#include "mixer/volume_ramp.h"

// The frames a kernel mixes: count frames into out, the first read at
// position, each next one step further (mod 2^64; the negated step moving
// backward). No frame of the span reads before frame 0.
struct FrameSpan {
    const int16_t* data;
    uint64_t position;  // signed 32.32, at or after frame 0
    uint64_t step;
    MixFrame* out;
    int count;
};

struct FrameKernels {
    // Constant gain factors.
    void (*plain)(const FrameSpan& span, const SideGains& gains);
    // Frame k uses running + k * slope; on return running holds the factors
    // after the last frame, as the chain of single additions leaves them.
    // The vector forms hand a ramp that fails rampIsExact to the scalar one.
    void (*ramped)(const FrameSpan& span, SideGains& running, const SideGains& slope);
    // Frames to 16-bit PCM, left then right, each float rounded to nearest
    // (halfway to even) and clipped. frames > 0.
    void (*pcm16)(int16_t* destination, const MixFrame* source, int32_t frames);
};

const FrameKernels& frameKernels(MixKernel kernel);

// One frame at a time in double precision: the reference the others match.
extern const FrameKernels scalarFrameKernels;
#if SONGBOX_VECTOR_KERNELS
extern const FrameKernels sse2FrameKernels;
extern const FrameKernels avx2FrameKernels;
extern const FrameKernels avx512FrameKernels;
#endif
#if SONGBOX_SIMD128_KERNEL
extern const FrameKernels simd128FrameKernels;
#endif
