// The frame loops of the mixer: interpolate, scale, add, step. The span's
// length is worked out before they run, so they test nothing per frame.
#pragma once

#include <cstdint>

#include "mixer/fixed_point.h"
#include "mixer/frame_kernel_common.h"
#include "mixer/mixer.h"
#include "mixer/volume_ramp.h"

// The hot state of one voice for the length of a span.
struct SpanCursor {
    const int16_t* data;
    uint64_t position;  // signed 32.32
    uint64_t step;      // added per frame: the step forward, its negation (mod 2^64) backward
};

// Linear interpolation between the frame at the position and the next one.
// BeforeData: the position may lie before frame 0 (only right after a
// reflection that lands exactly on a loop start of 0, at -2^-32); frames
// before the data then read as frame 0, like a mirrored guard frame.
template <bool BeforeData>
inline double interpolate(const int16_t* data, uint64_t position) {
    const int64_t frame = fixedInteger(position);
    const double weight = static_cast<double>(fixedFraction(position) >> 1) * interpolationUnit;
    double first;
    double second;
    if constexpr (BeforeData) {
        first = data[frame < 0 ? 0 : frame];
        second = data[frame + 1 < 0 ? 0 : frame + 1];
    } else {
        first = data[frame];
        second = data[frame + 1];
    }
    return first + weight * (second - first);
}

inline void addFrame(MixFrame& frame, double value, const SideGains& gains) {
    frame.left = static_cast<float>(static_cast<double>(frame.left) + value * gains.left);
    frame.right = static_cast<float>(static_cast<double>(frame.right) + value * gains.right);
}

// Constant gains: two frames per iteration, an odd last frame on its own. The
// two positions are known before either frame is read, so their loads and
// interpolations overlap instead of waiting on one chain; the sums stay in
// frame order, so the result is that of one frame at a time.
template <bool BeforeData>
inline void mixPlainFrames(SpanCursor& cursor, const SideGains& gains, MixFrame* out, int count) {
    int k = 0;
    for (; k + 1 < count; k += 2) {
        const double first = interpolate<BeforeData>(cursor.data, cursor.position);
        const double second = interpolate<BeforeData>(cursor.data, cursor.position + cursor.step);
        addFrame(out[k], first, gains);
        addFrame(out[k + 1], second, gains);
        cursor.position += 2 * cursor.step;
    }
    if (k < count) {
        addFrame(out[k], interpolate<BeforeData>(cursor.data, cursor.position), gains);
        cursor.position += cursor.step;
    }
}

// Ramped gains: frame k of the span uses running + k * slope, summed step by step.
template <bool BeforeData>
inline void mixRampedFrames(SpanCursor& cursor, SideGains& running, const SideGains& slope, MixFrame* out,
                            int count) {
    for (int k = 0; k < count; ++k) {
        addFrame(out[k], interpolate<BeforeData>(cursor.data, cursor.position), running);
        running.left += slope.left;
        running.right += slope.right;
        cursor.position += cursor.step;
    }
}
