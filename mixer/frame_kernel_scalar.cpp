// The reference kernel: the frame loops of mix_frames.h, one frame of
// arithmetic at a time, and the PCM conversion one float at a time.
#include <algorithm>
#include <cmath>

#include "mixer/frame_kernel_common.h"
#include "mixer/frame_kernels.h"
#include "mixer/mix_frames.h"

namespace {

void mixPlainScalar(const FrameSpan& span, const SideGains& gains) {
    SpanCursor cursor{span.data, span.position, span.step};
    mixPlainFrames<false>(cursor, gains, span.out, span.count);
}

void mixRampedScalar(const FrameSpan& span, SideGains& running, const SideGains& slope) {
    SpanCursor cursor{span.data, span.position, span.step};
    mixRampedFrames<false>(cursor, running, slope, span.out, span.count);
}

// Clipping before rounding gives the same result as after it, and keeps the
// rounded value in range. Both roundings take halfway cases to even under the
// default rounding mode, which nothing in the program changes. WebAssembly
// rounds a float in one instruction, where lrint would be a call into the C
// library's software version.
#if defined(__wasm__)
int16_t toPcm16(float value) { return static_cast<int16_t>(__builtin_rintf(std::clamp(value, pcm16Min, pcm16Max))); }
#else
int16_t toPcm16(float value) { return static_cast<int16_t>(std::lrint(std::clamp(value, pcm16Min, pcm16Max))); }
#endif

void convertScalar(int16_t* destination, const MixFrame* source, int32_t frames) {
    for (int32_t i = 0; i < frames; ++i) {
        destination[2 * i] = toPcm16(source[i].left);
        destination[2 * i + 1] = toPcm16(source[i].right);
    }
}

}  // namespace

const FrameKernels scalarFrameKernels{mixPlainScalar, mixRampedScalar, convertScalar};
