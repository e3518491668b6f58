// The 32.32 fixed-point forms of the mixer. A position is a signed 32.32
// number of sample frames, a step an unsigned one. While a span is mixed the
// position is held as the raw bits of the signed value in a uint64_t, so that
// stepping wraps instead of overflowing; every position that is read or
// stored lies well inside the int64 range.
#pragma once

#include <cstdint>

#include "mixer/voice.h"

constexpr int fractionBits = 32;
constexpr uint64_t fractionMask = 0xFFFFFFFFu;

// Signed 32.32 value (as bits) from an integer part and a fraction in 2^-32 units.
constexpr uint64_t makeFixed(int64_t integerPart, uint32_t fraction) {
    return (static_cast<uint64_t>(integerPart) << fractionBits) | fraction;
}

// Integer part of a signed 32.32 value, rounded toward minus infinity.
constexpr int64_t fixedInteger(uint64_t fixed) {
    return static_cast<int64_t>(fixed) >> fractionBits;
}

constexpr uint32_t fixedFraction(uint64_t fixed) {
    return static_cast<uint32_t>(fixed & fractionMask);
}

inline uint64_t voicePosition(const Voice& voice) {
    return makeFixed(voice.position, voice.positionFrac);
}

// The caller guarantees that the integer part fits the voice's int32 field.
inline void storeVoicePosition(Voice& voice, uint64_t position) {
    voice.position = static_cast<int32_t>(fixedInteger(position));
    voice.positionFrac = fixedFraction(position);
}

inline uint64_t voiceStep(const Voice& voice) {
    return (static_cast<uint64_t>(voice.stepInt) << fractionBits) | voice.stepFrac;
}
