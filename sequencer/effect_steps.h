// Small steps shared by the row-tick and later-tick effects and the volume
// column: parameter nibbles, effect memories, clamped slides.
#pragma once

#include <algorithm>
#include <cstdint>

#include "sequencer/channel.h"

// Effect numbers that row and tick processing test outside the effect tables.
enum EffectNumber : uint8_t {
    effectTonePortamento = 3,
    effectTonePortaVolumeSlide = 5,
    effectTremolo = 7,
    effectExtended = 14,
    effectKeyOff = 20,
    effectNumberCount = 36,  // 0..9 and A..Z
};

constexpr int32_t maxChannelVolume = 64;
constexpr int32_t maxChannelPan = 255;
constexpr int32_t maxGlobalVolume = 64;

// Slides without a limit (fine and extra-fine portamento, portamento down, the
// volume column's pan slides) stop at ±2^24 so that no module can overflow
// them; every value a playable module reaches lies far inside.
constexpr int32_t unlimitedSlideBound = 1 << 24;

// Period units per step of the portamentos (effects 1, 2, 3, E1y, E2y; X moves by single units).
constexpr int32_t periodUnitsPerPortamentoStep = 4;
// Linear-table period units per semitone.
constexpr int32_t linearPeriodPerSemitone = 64;

constexpr uint8_t highNibble(uint8_t value) { return static_cast<uint8_t>(value >> 4); }
constexpr uint8_t lowNibble(uint8_t value) { return static_cast<uint8_t>(value & 0x0F); }
constexpr uint8_t withLowNibble(uint8_t value, uint8_t nibble) {
    return static_cast<uint8_t>((value & 0xF0) | lowNibble(nibble));
}
constexpr uint8_t withHighNibble(uint8_t value, uint8_t nibble) {
    return static_cast<uint8_t>(lowNibble(value) | (lowNibble(nibble) << 4));
}

// waveControl holds vibrato's control in its low nibble and tremolo's in its
// high one. Of each, the two low bits choose the waveform; 4 and above keep
// the phase when a note starts.
constexpr uint8_t vibratoControl(uint8_t waveControl) { return lowNibble(waveControl); }
constexpr uint8_t tremoloControl(uint8_t waveControl) { return highNibble(waveControl); }
constexpr int waveformBits(uint8_t control) { return control & 3; }

inline void clearFlags(Channel* channel, uint8_t flags) {
    channel->updateFlags &= static_cast<uint8_t>(~flags);
}

// An effect parameter of 0 means "the last non-zero one".
inline void rememberNonZero(uint8_t& memory, uint8_t param) {
    if (param != 0) memory = param;
}

inline int32_t addUnlimited(int32_t value, int32_t delta) {
    int64_t sum = static_cast<int64_t>(value) + delta;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, -unlimitedSlideBound, unlimitedSlideBound));
}

// Volume slides stop at 64 and 0; a volume above 64 (set by effect C) slid up becomes 64.
inline void slideVolumeUp(Channel* channel, int32_t amount) {
    channel->volume = std::min(channel->volume + amount, maxChannelVolume);
    channel->updateFlags |= updateVolume;
}

inline void slideVolumeDown(Channel* channel, int32_t amount) {
    channel->volume = std::max(channel->volume - amount, 0);
    channel->updateFlags |= updateVolume;
}

// The volume column's pan slides leave pan outside 0..255; the voice update clamps what it uses.
inline void slidePanUnclamped(Channel* channel, int32_t amount) {
    channel->pan = addUnlimited(channel->pan, amount);
    channel->updateFlags |= updatePan;
}

// The slides of effects 5, 6, A, H and P: the high nibble of the memory slides
// up, to at most ceiling; only without it the low nibble slides down, to at
// least 0. A value already above the ceiling slid up lands on the ceiling.
constexpr int32_t slideByNibbles(int32_t value, uint8_t memory, int32_t ceiling) {
    if (highNibble(memory) != 0) return std::min(value + highNibble(memory), ceiling);
    if (lowNibble(memory) != 0) return std::max(value - lowNibble(memory), 0);
    return value;
}

inline void applyVolumeSlide(Channel* channel) {
    channel->volume = slideByNibbles(channel->volume, channel->volumeSlideMemory, maxChannelVolume);
    channel->updateFlags |= updateVolume;
}
