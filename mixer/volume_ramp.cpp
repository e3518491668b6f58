#include "mixer/volume_ramp.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace {
constexpr float gainToFactor = 1.0f / 255.0f;  // single precision on purpose
constexpr double factorToGain = 255.0;
constexpr uint32_t rampGainScale = 256;        // rampLeft / rampRight count 1/256 of a gain step
constexpr double rampGainUnit = 1.0 / rampGainScale;
constexpr double rampGainLimit = 4294967295.0;  // largest uint32

float rampStep(int32_t difference, float rampLengthInv) {
    return static_cast<float>(static_cast<double>(difference) * static_cast<double>(gainToFactor) *
                              static_cast<double>(rampLengthInv));
}

float effectiveFactor(uint32_t rampGain) {
    return static_cast<float>(static_cast<double>(rampGain) * rampGainUnit * static_cast<double>(gainToFactor));
}

float plainFactor(int32_t gain) {
    return static_cast<float>(static_cast<double>(gain) * static_cast<double>(gainToFactor));
}

// Nearest, halfway to even (the default rounding mode, which nothing changes).
// A ramp toward 0 may end a hair below it; that is held at 0.
uint32_t toRampGain(double factor) {
    const double rounded = std::nearbyint(factor * factorToGain * rampGainScale);
    if (!(rounded > 0.0)) return 0;
    return static_cast<uint32_t>(rounded < rampGainLimit ? rounded : rampGainLimit);
}

int32_t wholeGain(uint32_t rampGain) {
    return static_cast<int32_t>(rampGain / rampGainScale);
}

constexpr int doubleMantissaBits = 53;
// The fields of a double, read from its bits (no library call: ramps are
// tested for exactness at every span).
constexpr int storedFractionBits = doubleMantissaBits - 1;
constexpr uint64_t fractionMask = (uint64_t{1} << storedFractionBits) - 1;
constexpr uint64_t hiddenBit = uint64_t{1} << storedFractionBits;
constexpr int exponentMask = 0x7FF;
constexpr int exponentBias = 1023;
constexpr int subnormalExponent = 1 - exponentBias - storedFractionBits;  // of a subnormal's fraction bit 0
constexpr int largestExponent = exponentBias;

// x = integer * 2^result with the integer odd; x finite and not 0.
int lowestBitExponent(double x) {
    const auto bits = std::bit_cast<uint64_t>(x);
    const int biased = static_cast<int>(bits >> storedFractionBits) & exponentMask;
    const uint64_t fraction = bits & fractionMask;
    if (biased == 0) return subnormalExponent + std::countr_zero(fraction);
    return biased - exponentBias - storedFractionBits + std::countr_zero(fraction | hiddenBit);
}

// 2^power for power from the smallest normal exponent up; infinity past the largest.
double powerOfTwo(int power) {
    if (power > largestExponent) return INFINITY;
    return std::bit_cast<double>(static_cast<uint64_t>(power + exponentBias) << storedFractionBits);
}

// Every start + k * slope is a multiple of 2^low no larger than
// |start| + frames * |slope|, and such a multiple is a double when it lies
// below 2^(low + 53); the bound is checked against half that, since it is
// itself rounded.
bool sideIsExact(double start, double slope, int frames) {
    if (slope == 0.0 || frames <= 0) return true;
    if (!std::isfinite(start) || !std::isfinite(slope)) return false;
    int low = lowestBitExponent(slope);
    if (start != 0.0) low = std::min(low, lowestBitExponent(start));
    const double bound = std::fabs(start) + static_cast<double>(frames) * std::fabs(slope);
    return bound < powerOfTwo(low + doubleMantissaBits - 1);  // low >= -1074: a normal power
}
}  // namespace

RampSpan beginRamp(Voice& voice, int32_t rampLength, float rampLengthInv) {
    if (voice.rampRemaining != 0 && voice.leftGain == voice.rampTargetLeft &&
        voice.rightGain == voice.rampTargetRight) {
        return {voice.rampRemaining, {voice.rampStepLeft, voice.rampStepRight}};
    }
    const int32_t differenceLeft = voice.leftGain - wholeGain(voice.rampLeft);
    const int32_t differenceRight = voice.rightGain - wholeGain(voice.rampRight);
    voice.rampTargetLeft = voice.leftGain;
    voice.rampTargetRight = voice.rightGain;
    if (differenceLeft == 0 && differenceRight == 0) {  // the common case, without the float work
        voice.rampStepLeft = 0.0f;
        voice.rampStepRight = 0.0f;
        voice.rampRemaining = 0;
        return {0, {0.0f, 0.0f}};
    }
    voice.rampStepLeft = rampStep(differenceLeft, rampLengthInv);
    voice.rampStepRight = rampStep(differenceRight, rampLengthInv);
    voice.rampRemaining = (differenceLeft != 0 || differenceRight != 0) ? rampLength : 0;
    return {voice.rampRemaining, {voice.rampStepLeft, voice.rampStepRight}};
}

GainFactors effectiveGains(const Voice& voice) {
    return {effectiveFactor(voice.rampLeft), effectiveFactor(voice.rampRight)};
}

GainFactors plainGains(const Voice& voice) {
    return {plainFactor(voice.leftGain), plainFactor(voice.rightGain)};
}

void endRampSpan(Voice& voice, const SideGains& reached, int frames, int32_t rampFrames) {
    if (frames > 0) {
        voice.rampLeft = toRampGain(reached.left);
        voice.rampRight = toRampGain(reached.right);
    }
    voice.rampRemaining = rampFrames - frames;
    if (voice.rampRemaining == 0) {
        voice.rampStepLeft = 0.0f;
        voice.rampStepRight = 0.0f;
        voice.rampLeft = static_cast<uint32_t>(voice.leftGain) * rampGainScale;
        voice.rampRight = static_cast<uint32_t>(voice.rightGain) * rampGainScale;
    }
}

bool rampIsExact(const SideGains& start, const SideGains& slope, int frames) {
    return sideIsExact(start.left, slope.left, frames) && sideIsExact(start.right, slope.right, frames);
}
