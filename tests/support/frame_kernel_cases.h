// The cases on which every mixing kernel must give the scalar kernel's
// results bit for bit: counts around the lane widths, backward steps, zero,
// tiny and huge steps, extreme sample values, ramps whose factors a lane
// cannot form exactly, and PCM values around the rounding and clipping
// points. Shared by the native kernel tests and by the browser build's check
// (tests/web/frame_kernel_check.cpp), which has no test framework: each
// check runs every case and describes the first that differs.
#pragma once

#include <cstdint>

#include "mixer/frame_kernels.h"

struct KernelCaseFailure {
    char text[512];
};

// Floats and the 16-bit samples they convert to: halfway cases (to even),
// the clip limits, huge values and infinities.
struct PcmWorkedValue {
    float in;
    int16_t out;
};
extern const PcmWorkedValue pcmWorkedValues[];
extern const int pcmWorkedValueCount;

// True when kernels matches the scalar kernel on every case; otherwise
// false, with the first case that differs described in failure.
bool plainSpansMatch(const FrameKernels& kernels, KernelCaseFailure* failure);
bool rampedSpansMatch(const FrameKernels& kernels, KernelCaseFailure* failure);
bool pcmConversionMatches(const FrameKernels& kernels, KernelCaseFailure* failure);
