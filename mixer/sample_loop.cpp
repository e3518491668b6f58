// Each reflection maps position p to 2b - p - 2^-32 at boundary b. Measured
// from the boundary first passed, the reflections fold the overshoot back
// and forth with a period of two loop lengths, so the landing follows from
// the overshoot's integer part modulo that period; the fraction either stays
// or has all its bits inverted.
#include "mixer/sample_loop.h"

#include <algorithm>

#include "mixer/fixed_point.h"

namespace {
constexpr int64_t positionLimit = INT32_MAX;  // largest integer part a voice stores
constexpr uint32_t fullFraction = 0xFFFFFFFFu;

int64_t floorModulo(int64_t value, int64_t period) {
    const int64_t rest = value % period;
    return rest < 0 ? rest + period : rest;
}
}  // namespace

LoopBounds loopBounds(const Sample& sample) {
    const int64_t start = std::min<int64_t>(sample.loopStart, positionLimit);
    const int64_t end = std::min<int64_t>(int64_t{sample.loopStart} + sample.loopLength, positionLimit);
    return {start, end, end - start, std::min<int64_t>(sample.length, positionLimit)};
}

uint64_t wrapForwardLoop(const LoopBounds& loop, int64_t boundary, uint64_t overshoot) {
    int64_t frame = boundary + static_cast<int64_t>(overshoot >> fractionBits);
    if (frame >= loop.end) frame -= ((frame - loop.end) / loop.length + 1) * loop.length;
    return makeFixed(frame, fixedFraction(overshoot));
}

LoopLanding reflectPastEnd(const LoopBounds& loop, int64_t boundary, uint64_t overshoot) {
    const int64_t beyond = boundary - loop.end + static_cast<int64_t>(overshoot >> fractionBits);
    const int64_t phase = floorModulo(beyond, 2 * loop.length);
    const uint32_t fraction = fixedFraction(overshoot);
    if (phase < loop.length) {
        return {makeFixed(loop.end - 1 - phase, ~fraction), directionBackward};
    }
    return {makeFixed(loop.start + phase - loop.length, fraction), directionForward};
}

LoopLanding reflectPastStart(const LoopBounds& loop, uint64_t overshoot) {
    if (overshoot == 0) return {makeFixed(loop.start - 1, fullFraction), directionForward};
    const uint64_t inside = overshoot - 1;  // distance of the first reflection from the start
    const int64_t phase = static_cast<int64_t>((inside >> fractionBits) % static_cast<uint64_t>(2 * loop.length));
    const uint32_t fraction = fixedFraction(inside);
    if (phase < loop.length) {
        return {makeFixed(loop.start + phase, fraction), directionForward};
    }
    return {makeFixed(loop.end - 1 - (phase - loop.length), ~fraction), directionBackward};
}
