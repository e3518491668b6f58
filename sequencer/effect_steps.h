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

constexpr uint8_t highNibble(uint8_t value) { return static_cast<uint8_t>(value >> 4); }
constexpr uint8_t lowNibble(uint8_t value) { return static_cast<uint8_t>(value & 0x0F); }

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

// Effects 5, 6 and A: the high nibble slides up; only without it the low nibble slides down.
inline void applyVolumeSlide(Channel* channel) {
    uint8_t memory = channel->volumeSlideMemory;
    if (highNibble(memory) != 0) {
        slideVolumeUp(channel, highNibble(memory));
    } else if (lowNibble(memory) != 0) {
        slideVolumeDown(channel, lowNibble(memory));
    } else {
        channel->updateFlags |= updateVolume;
    }
}
