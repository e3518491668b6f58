#include "platform/audio.h"

namespace {
// Chosen and read on the main thread only, while no device is open.
const AudioDeviceOps* chosenDevice = nullptr;
}  // namespace

const AudioDeviceOps* audioDevice() { return chosenDevice ? chosenDevice : systemAudioDevice(); }

void setAudioDevice(const AudioDeviceOps* ops) { chosenDevice = ops; }
