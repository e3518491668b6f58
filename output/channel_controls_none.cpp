// The compo players' channel controls: none asked for, none applied (see the
// library's output/channel_controls.cpp).
#include "output/channel_controls.h"

#include "mixer/channel_gain.h"

void channelControlsReset(ChannelControls*) {}
void channelControlsMute(ChannelControls*, int, bool) {}
void channelControlsSetVolume(ChannelControls*, int, int32_t) {}
bool channelControlsMuted(const ChannelControls*, int) { return false; }
int32_t channelControlsVolume(const ChannelControls*, int) { return channelGainUnit; }
void channelControlsApply(const ChannelControls*, Mixer*) {}
