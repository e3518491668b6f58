// The channel-to-voice update. Each tick the sequencer leaves its requests in
// the channel's updateFlags; updateVoice carries them into the channel's
// voice in a fixed order: trigger, volume, pan, frequency, stop.
#include "mixer/voice.h"

#include <cstdlib>
#include <cstring>

#include "mixer/channel_gain.h"
#include "mixer/mixer.h"
#include "mixer/sample_loop.h"
#include "mixer/voice_frequency.h"
// updateVoice lives with the voices it writes and reads the channel the sequencer hands it.
#include "sequencer/channel.h"

static_assert(mixerChannelCount == channelTableSize, "each channel of a song owns two of the mixer's voices");

namespace {
constexpr float volumeScale = 7.4214767664670944e-09f;  // 255 / 2^35, exact in single precision
constexpr int32_t panCentre = 128;
constexpr int32_t panMax = 255;
constexpr int32_t panEnvelopeCentre = 32;  // envelope level that leaves the pan alone
constexpr int32_t panDepthUnit = 32;       // pan distance per step of envelope depth

int32_t partnerIndex(int32_t index) {
    return index >= partnerVoiceOffset ? index - partnerVoiceOffset : index + partnerVoiceOffset;
}

// A sounding voice is copied to its partner and left to fade out from where
// it is; the channel goes on with the copy. Returns the voice to start.
Voice& handOver(Mixer& mixer, Channel& channel, Voice& voice) {
    if (voice.sample == nullptr) return voice;
    const int32_t index = partnerIndex(voice.index);
    Voice& partner = mixer.voices[index];
    partner = voice;
    partner.index = index;
    voice.volume = 0;
    voice.leftGain = 0;
    voice.rightGain = 0;
    channel.voice = &partner;
    return partner;
}

// Step, volume, pan, gains and ramp targets stay: the note fades in from
// silence with whatever settings the voice already carries.
void startSample(Voice& voice, Sample* sample) {
    voice.sample = sample;
    const uint64_t loopEnd = uint64_t{sample->loopStart} + sample->loopLength;
    if (voice.startOffset >= loopEnd) voice.startOffset = 0;
    voice.position = static_cast<int32_t>(voice.startOffset);
    voice.positionFrac = 0;
    voice.direction = directionForward;
    voice.startOffset = 0;
    voice.rampLeft = 0;
    voice.rampRight = 0;
    voice.rampRemaining = 0;
}

void setVoiceVolume(const Channel& channel, const Song& song, int32_t channelGain, Voice& voice) {
    const double volume = static_cast<double>(int64_t{channel.volume} + channel.volumeDelta) *
                          channel.volumeEnvelopeLevel * channel.fadeoutVolume * song.globalVolume *
                          static_cast<double>(volumeScale);
    voice.volume = static_cast<int32_t>(volume);
    setVoiceGains(voice, channelGain);
}

void setVoicePan(const Channel& channel, int32_t channelGain, Voice& voice) {
    const int32_t depth = (panCentre - std::abs(channel.pan - panCentre)) / panDepthUnit;
    int32_t pan = channel.pan + (channel.panEnvelopeLevel - panEnvelopeCentre) * depth;
    if (pan < 0) pan = 0;
    if (pan > panMax) pan = panMax;
    voice.pan = pan;
    setVoiceGains(voice, channelGain);
}

// The step is a function of the song's table (fixed while it plays), the
// rate (fixed from reset to reset) and this sum alone.
int64_t periodSum(const Channel& channel, bool linear) {
    return linear ? int64_t{channel.periodDelta} - channel.period : int64_t{channel.period} + channel.periodDelta;
}

void setVoiceFrequency(const Channel& channel, const Song& song, int32_t rate, Voice& voice) {
    const bool linear = (song.flags & linearFrequencyFlag) != 0;
    const int64_t sum = periodSum(channel, linear);
    if (voice.stepPeriodKnown && voice.stepPeriodSum == sum) return;
    const int32_t frequency = linear ? linearFrequency(channel.period, channel.periodDelta)
                                     : amigaFrequency(channel.period, channel.periodDelta);
    const VoiceStep step = frequencyStep(frequency, rate);
    voice.stepInt = step.stepInt;
    voice.stepFrac = step.stepFrac;
    voice.stepPeriodSum = sum;
    voice.stepPeriodKnown = true;
}

// A start offset stored for a note that will not start must not reach the next one.
void stopOffsetBeyondEnd(Voice& voice) {
    stopVoice(voice);
    voice.startOffset = 0;
}
}  // namespace

void setVoiceGains(Voice& voice, int32_t channelGain) {
    voice.leftGain = voice.pan * voice.volume / panMax;
    voice.rightGain = (panMax - voice.pan) * voice.volume / panMax;
    if (channelGain == channelGainUnit) return;  // the song's own gains, untouched
    voice.leftGain = channelScaledGain(voice.leftGain, channelGain);
    voice.rightGain = channelScaledGain(voice.rightGain, channelGain);
}

void stopVoice(Voice& voice) {
    voice.sample = nullptr;
    voice.position = 0;
    voice.positionFrac = 0;
}

void resetVoices(Mixer* mixer) {
    Voice* voices = mixer->voices;
    std::memset(voices, 0, sizeof(Voice) * voiceTableSize);
    for (int i = 0; i < voiceTableSize; ++i) {
        voices[i].index = i;
        voices[i].stepInt = 1;
    }
}

void updateVoice(Mixer* mixer, const Song* song, Channel* channel, Sample* sample) {
    // A zero period sum would divide by zero in the Amiga table; both tables skip it.
    if (int64_t{channel->period} + channel->periodDelta == 0) {
        channel->updateFlags = static_cast<uint8_t>(channel->updateFlags & ~updateFrequency);
    }
    const uint8_t flags = channel->updateFlags;
    Voice* voice = channel->voice;
    if (flags & updateTrigger) {
        voice = &handOver(*mixer, *channel, *voice);
        startSample(*voice, sample);
    }
    const int32_t channelGain = voiceChannelGain(mixer, *voice);
    if (flags & updateVolume) setVoiceVolume(*channel, *song, channelGain, *voice);
    if (flags & updatePan) setVoicePan(*channel, channelGain, *voice);
    if (flags & updateFrequency) setVoiceFrequency(*channel, *song, mixer->mixRate, *voice);
    if (flags & updateOffsetBeyondEnd) stopOffsetBeyondEnd(*voice);
}
