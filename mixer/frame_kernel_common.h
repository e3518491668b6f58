// What the frame kernels share: the constants of their arithmetic, and the
// steps around the vector loops that need no instruction set of their own.
//
// Every helper here is forced inline, so it is compiled inside the kernel
// function that calls it, for that function's target; no out-of-line copy
// built for a wider target exists to stand in for a generic caller. A helper
// that needs a target of its own stays in its kernel's file.
#pragma once

#include <cstdint>
#include <cstring>

#include "mixer/frame_kernels.h"
#include "mixer/mixer.h"
#include "mixer/volume_ramp.h"

constexpr double interpolationUnit = 1.0 / 2147483648.0;  // 2^-31 per unit of (fraction >> 1)

// The range of 16-bit PCM, as the floats a frame is clipped to.
constexpr float pcm16Min = -32768.0f;
constexpr float pcm16Max = 32767.0f;

// Word weights for the 16-bit multiply-add of a pair (s0, s1), s0 in the low half.
constexpr int32_t firstWeights = 0x00000001;            // s0
constexpr int32_t differenceWeights = 0x0001FFFF;       // -s0 + s1
constexpr int32_t twiceDifferenceWeights = 0x0002FFFE;  // -2 s0 + 2 s1

// For the interpolation in integers: 2^32 times the interpolated value,
// 2^32 s0 + 2m (s1 - s0) with m the fraction >> 1, is an integer below 2^47
// in magnitude. Added to the bits of 1.5 x 2^20, whose last bit is worth
// 2^-32, it gives the double 1.5 x 2^20 + value exactly, and subtracting
// 1.5 x 2^20 leaves the value.
constexpr double valueBias = 1572864.0;        // 1.5 x 2^20
constexpr int32_t valueBiasHigh = 0x41380000;  // the upper half of its bits; the lower half is 0

// The frame at the position and the next one, s0 in the low half.
[[gnu::always_inline]] inline int loadPair(const int16_t* data, uint64_t position) {
    int pair;
    std::memcpy(&pair, data + (position >> 32), sizeof(pair));
    return pair;
}

// The frames of a span after its first done, for a kernel that takes them on.
[[gnu::always_inline]] inline FrameSpan tailOf(const FrameSpan& span, int done) {
    return {span.data, span.position + static_cast<uint64_t>(done) * span.step, span.step, span.out + done,
            span.count - done};
}

// Frame k of a ramped span takes running + k * slope. The vector kernels form
// these factors by adding the slope's multiples to earlier frames' factors,
// which equals the chain of single additions when rampIsExact holds; a ramp
// that fails it takes the scalar chain whole. True when it did.
[[gnu::always_inline]] inline bool rampTakesScalarChain(const FrameSpan& span, SideGains& running,
                                                        const SideGains& slope) {
    if (rampIsExact(running, slope, span.count)) return false;
    scalarFrameKernels.ramped(span, running, slope);
    return true;
}

// After the first done frames of a ramped span: the factors they reach, and
// the rest of the span through the kernel rest.
[[gnu::always_inline]] inline void finishRampedSpan(const FrameKernels& rest, const FrameSpan& span, int done,
                                                    SideGains& running, const SideGains& slope) {
    running.left += done * slope.left;
    running.right += done * slope.right;
    rest.ramped(tailOf(span, done), running, slope);
}

// After the first doneFloats floats of a conversion (whole frames): the rest
// through the kernel rest, which needs at least one frame.
[[gnu::always_inline]] inline void finishPcm16(const FrameKernels& rest, int16_t* destination, const MixFrame* source,
                                               int32_t frames, int32_t doneFloats) {
    const int32_t done = doneFloats / 2;
    if (done < frames) rest.pcm16(destination + doneFloats, source + done, frames - done);
}
