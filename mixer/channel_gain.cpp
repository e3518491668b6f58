#include "mixer/channel_gain.h"

void channelGainsReset(Mixer* mixer) {
    for (int32_t& gain : mixer->channelGains) gain = channelGainUnit;
}

void mixerSetChannelGain(Mixer* mixer, int channel, int32_t gain) {
    if (mixer->channelGains[channel] == gain) return;
    mixer->channelGains[channel] = gain;
    // The voice the channel plays on and the one it left fading out (whose
    // volume is 0 and stays so).
    setVoiceGains(mixer->voices[channel], gain);
    setVoiceGains(mixer->voices[channel + partnerVoiceOffset], gain);
}

int32_t channelScaledGain(int32_t songGain, int32_t channelGain) {
    return static_cast<int32_t>(int64_t{songGain} * channelGain / channelGainUnit);
}

int32_t voiceChannelGain(const Mixer* mixer, const Voice& voice) {
    return mixer->channelGains[voice.index % mixerChannelCount];
}
