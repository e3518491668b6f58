/*
 * Keeps a mute flag and a volume per channel in separate atomics; the setters only record a
 * request, and channelControlsApply is where each pair becomes one gain and reaches the mixer.
 */
#include "output/channel_controls.h"

#include "mixer/channel_gain.h"

void channelControlsReset(ChannelControls* controls) {
    for (int channel = 0; channel < mixerChannelCount; ++channel) {
        controls->muted[channel].store(false, std::memory_order_relaxed);
        controls->volume[channel].store(channelGainUnit, std::memory_order_relaxed);
    }
}

void channelControlsMute(ChannelControls* controls, int channel, bool muted) {
    controls->muted[channel].store(muted, std::memory_order_relaxed);
}

void channelControlsSetVolume(ChannelControls* controls, int channel, int32_t volume) {
    controls->volume[channel].store(volume, std::memory_order_relaxed);
}

bool channelControlsMuted(const ChannelControls* controls, int channel) {
    return controls->muted[channel].load(std::memory_order_relaxed);
}

int32_t channelControlsVolume(const ChannelControls* controls, int channel) {
    return controls->volume[channel].load(std::memory_order_relaxed);
}

void channelControlsApply(const ChannelControls* controls, Mixer* mixer) {
    for (int channel = 0; channel < mixerChannelCount; ++channel) {
        // Muting leaves the stored volume alone, so a channel at volume 40 gets gain 0 while muted
        // and 40 again once unmuted.
        const int32_t gain = channelControlsMuted(controls, channel) ? 0 : channelControlsVolume(controls, channel);
        mixerSetChannelGain(mixer, channel, gain);
    }
}
