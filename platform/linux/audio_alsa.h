// The audio device over ALSA's "default" PCM.
#pragma once

#include <cstdint>

#include "platform/audio.h"

extern const AudioDeviceOps alsaAudioDevice;

// Holds the feeder off the device for the given time, so that playback runs
// dry; lets a test see an underrun recovered from.
void alsaStallFeeder(void* handle, int32_t milliseconds);
