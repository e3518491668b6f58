// Mixer voices. Channel i plays on voice i or its partner i + 32; a new note
// on a sounding voice moves the channel to the partner and lets the old voice
// fade out, so notes never cut each other off with a click.
//
// The voice left behind keeps its sample and position with both gains 0: its
// ramp takes it to silence within rampLength frames, and after that it goes
// on moving through its sample, adding nothing, until the sample ends (never,
// for a looped one) or the channel's next handover overwrites it.
#pragma once

#include <cstdint>

#include "module/song.h"

struct Channel;
struct Mixer;  // mixer/mixer.h, which holds the voice table

constexpr int voiceTableSize = 256;
constexpr int mixedVoiceCount = 64;   // voices 0..63 are bound to channels and mixed
constexpr int partnerVoiceOffset = 32;
// The mixer's channels: channel i owns voices i and i + partnerVoiceOffset.
constexpr int mixerChannelCount = partnerVoiceOffset;

struct Voice {
    int32_t index;            // own entry in the mixer's voices
    int32_t volume;           // 0..127 for channel volumes 0..64
    int32_t pan;              // 0..255, 255 = left only
    uint32_t startOffset;     // frame where the next trigger starts
    Sample* sample;           // null = idle; not owned
    int32_t leftGain;         // pan * volume / 255
    int32_t rightGain;        // (255 - pan) * volume / 255
    int32_t position;         // 32.32 read position: integer frames...
    uint32_t positionFrac;    // ...and fraction in 2^-32 frames
    uint32_t stepFrac;        // 32.32 step: fraction first...
    uint32_t stepInt;         // ...then integer frames per output frame
    int32_t direction;        // 1 forward, 2 backward (ping-pong), 0 never triggered
    int32_t rampTargetLeft;
    int32_t rampTargetRight;
    uint32_t rampLeft;        // effective gain * 256
    uint32_t rampRight;
    float rampStepLeft;       // per-frame change of the applied gain factor
    float rampStepRight;
    int32_t rampRemaining;    // frames left in the running ramp; 0 = none
    // The period sum that stepInt / stepFrac were last worked out from: the
    // same sum on a later tick reuses them instead of the power of two and
    // the divisions, which most ticks of a held note would repeat.
    int64_t stepPeriodSum;
    bool stepPeriodKnown;     // false: none yet since the reset
};

// Zeroes the mixer's table, numbers the voices and gives each the step 1.0.
void resetVoices(Mixer* mixer);

// Sets the voice's gains from its pan and volume, scaled by channelGain (its
// channel's, 0..channelGainUnit, mixer/channel_gain.h); the volume ramp
// takes the mix there.
void setVoiceGains(Voice& voice, int32_t channelGain);

// Idle at once, without a fade: no sample, position 0.
void stopVoice(Voice& voice);

// Carries the channel's updateFlags for this tick into its voice, one of the
// mixer's, at the mixer's rate; the song gives the global volume and the
// frequency table.
void updateVoice(Mixer* mixer, const Song* song, Channel* channel, Sample* sample);
