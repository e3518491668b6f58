// The gain of each of the mixer's channels over what the song asks of its
// voices: a mute (0) or a channel's volume, for music in layers. A change
// rescales the gains of the channel's two voices, and their volume ramps take
// the mix there without a click; updateVoice applies the gain to every gain
// it sets later. At channelGainUnit nothing is scaled: the voices' gains are,
// bit for bit, the song's own.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"

constexpr int32_t channelGainUnit = 65536;  // gain 1 in channelGains: 1/65536 steps

// Every channel at gain 1; a mixer made zero has every channel silent.
void channelGainsReset(Mixer* mixer);

// Sets channel 0..mixerChannelCount - 1 to gain (0..channelGainUnit) and
// rescales its voices' gains; nothing when the gain is the one it has.
void mixerSetChannelGain(Mixer* mixer, int channel, int32_t gain);

// The voice's gain for a song's gain on channelGain, truncated as the
// song's gains are.
int32_t channelScaledGain(int32_t songGain, int32_t channelGain);

// The gain of the channel that owns the voice.
int32_t voiceChannelGain(const Mixer* mixer, const Voice& voice);
