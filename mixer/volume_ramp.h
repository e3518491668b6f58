// Click-free gain changes. The gain actually applied slides linearly to a
// new leftGain / rightGain over rampLength output frames; between calls the
// applied gain is kept, quantised, in rampLeft / rampRight (gain x 256).
#pragma once

#include <cstdint>

#include "mixer/voice.h"

constexpr int32_t rampReferenceFrames = 128;  // output frames of one ramp at rampReferenceRate
constexpr int32_t rampReferenceRate = 44100;  // frames per second

// Output frames of one volume ramp at rate: 128 at 44100 Hz, about the same
// time at other rates.
constexpr int32_t rampLengthAt(int32_t rate) { return rate * rampReferenceFrames / rampReferenceRate; }
// Single precision on purpose: the ramp steps are formed with this rounded value.
constexpr float rampLengthInverse(int32_t length) { return static_cast<float>(1.0 / length); }

// Per output channel: what a sample value is multiplied by (gain / 255).
struct SideGains {
    double left;
    double right;
};

// Gain factors and ramp steps rounded to single precision. They leave this
// part as floats and are widened only by the caller, in another translation
// unit: GCC 12 at -O2 folds a vectorised double -> float -> double round trip
// away, which would skip the rounding if both ends were in view at once.
struct GainFactors {
    float left;
    float right;
};

struct RampSpan {
    int32_t frames;     // frames left in the ramp; 0 or less: no ramp runs
    GainFactors slope;  // change of the gain factors per frame
};

// Continues the running ramp, or starts one when a gain changed since it
// began: one of rampLength frames (the mixer's, at its rate), with steps
// formed with rampLengthInv.
RampSpan beginRamp(Voice& voice, int32_t rampLength, float rampLengthInv);

// The gain factors applied when the last ramp stopped: the start of a ramped span.
GainFactors effectiveGains(const Voice& voice);

// leftGain / 255 and rightGain / 255, for a span without a ramp.
GainFactors plainGains(const Voice& voice);

// Keeps the gains reached after a ramped span of frames; lands exactly on
// the targets when the ramp is over.
void endRampSpan(Voice& voice, const SideGains& reached, int frames, int32_t rampFrames);

// True when start + k * slope is a double for every k from 0 to frames, on
// both sides: then adding the slope frame by frame never rounds, and the
// factor of any frame can be formed directly instead of by the chain.
bool rampIsExact(const SideGains& start, const SideGains& slope, int frames);
