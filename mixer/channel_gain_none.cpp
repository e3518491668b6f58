// The compo players' channels: each at gain 1, always. Nothing in them mutes
// a channel or sets its volume, so no voice's gains are ever scaled (see the
// library's mixer/channel_gain.cpp).
#include "mixer/channel_gain.h"

void channelGainsReset(Mixer*) {}
void mixerSetChannelGain(Mixer*, int, int32_t) {}
int32_t channelScaledGain(int32_t songGain, int32_t) { return songGain; }
int32_t voiceChannelGain(const Mixer*, const Voice&) { return channelGainUnit; }
