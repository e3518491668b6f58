#include "mixer/voice_frequency.h"

#include <cmath>

namespace {
constexpr int32_t linearBasePeriod = 4608;        // the period that plays at linearBaseFrequency
constexpr double linearBaseFrequency = 8363.0;    // Hz
constexpr float linearOctaveInv = 1.0f / 768.0f;  // octaves per period unit, single precision on purpose
constexpr int64_t amigaClock = 14317056;          // Hz x Amiga period
constexpr double frequencyLimit = 2147483648.0;   // 2^31: first value past maxVoiceFrequency
}  // namespace

int32_t linearFrequency(int32_t period, int32_t periodDelta) {
    // 64-bit sum: period and delta come from unbounded slides.
    const int64_t exponentUnits = int64_t{linearBasePeriod} - period + periodDelta;
    const double exponent = static_cast<double>(exponentUnits) * static_cast<double>(linearOctaveInv);
    const double frequency = linearBaseFrequency * std::pow(2.0, exponent);
    if (!(frequency < frequencyLimit)) return maxVoiceFrequency;
    return static_cast<int32_t>(frequency);
}

int32_t amigaFrequency(int32_t period, int32_t periodDelta) {
    // 64-bit: no overflow of the sum, and the quotient's size is at most amigaClock.
    const int64_t divisor = int64_t{period} + periodDelta;
    return static_cast<int32_t>(amigaClock / divisor);
}

VoiceStep frequencyStep(int32_t frequency, int32_t mixRate) {
    const uint32_t f = static_cast<uint32_t>(frequency < minVoiceFrequency ? minVoiceFrequency : frequency);
    const uint32_t rate = static_cast<uint32_t>(mixRate);
    const uint64_t remainder = f % rate;
    return {f / rate, static_cast<uint32_t>((remainder << 32) / rate)};
}
