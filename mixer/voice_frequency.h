// Period to playback frequency and frequency to 32.32 step, in both of the
// song's frequency tables. Pure functions of their arguments.
#pragma once

#include <cstdint>

// Hz. A limitless fine portamento can push the linear-table frequency far
// past the int32 range; it is held at this cap instead (steps of ~48695 frames).
constexpr int32_t maxVoiceFrequency = INT32_MAX;
// Hz. Lower frequencies, negative ones included, play at this one.
constexpr int32_t minVoiceFrequency = 100;

// Linear table: 8363 Hz at 4608 - period + periodDelta = 0, one octave per 768.
int32_t linearFrequency(int32_t period, int32_t periodDelta);
// Amiga table: 14317056 / (period + periodDelta); the sum must not be 0.
int32_t amigaFrequency(int32_t period, int32_t periodDelta);

struct VoiceStep {
    uint32_t stepInt;   // whole frames per output frame
    uint32_t stepFrac;  // 2^-32 frames
};

// f * 2^32 / mixRate, truncated, for f raised to at least minVoiceFrequency.
VoiceStep frequencyStep(int32_t frequency, int32_t mixRate);
