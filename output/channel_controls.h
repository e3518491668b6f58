// What a caller asks of each channel while its song plays or renders: a mute
// and a volume. Any thread may ask at any time; the renderer hands the
// requests to the mixer at the start of each block it renders, and at each
// start of the song, so a change is heard from the next block on. They are
// kept from start to start.
//
// Threading: muted and volume are stored by any thread and loaded by the
// renderer, each on its own; a pair set from two threads at once is seen in
// either order, and each lands whole (relaxed: nothing else is published
// with them).
#pragma once

#include <atomic>
#include <cstdint>

#include "mixer/mixer.h"

struct ChannelControls {
    std::atomic<bool> muted[mixerChannelCount];
    std::atomic<int32_t> volume[mixerChannelCount];  // 0..channelGainUnit (mixer/channel_gain.h)
};

// No channel muted, each at volume 1: a record made zero has every channel at volume 0.
void channelControlsReset(ChannelControls* controls);

// Channel 0..mixerChannelCount - 1; any thread.
void channelControlsMute(ChannelControls* controls, int channel, bool muted);
void channelControlsSetVolume(ChannelControls* controls, int channel, int32_t volume);
bool channelControlsMuted(const ChannelControls* controls, int channel);
int32_t channelControlsVolume(const ChannelControls* controls, int channel);

// Gives each of the mixer's channels the gain asked for: 0 when muted, else
// its volume. A channel whose gain does not change is left alone.
void channelControlsApply(const ChannelControls* controls, Mixer* mixer);
