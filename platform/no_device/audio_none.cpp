// The device of a build that plays nothing: it never opens, so playStart and
// songbox_play fail with SONGBOX_ERROR_DEVICE, saying why. The browser gives a
// page no device to write PCM into (its sound comes from an AudioWorklet that
// renders the song itself), and the tools that only render or read modules
// link this one instead of the system's, so as not to load the sound library.
#include "platform/audio.h"

namespace {

void* noDeviceOpen(int32_t, int32_t, int32_t) { return nullptr; }
void noDevicePrepare(void*, const void*, uint32_t) {}
void noDeviceStart(void*, uint32_t) {}
uint64_t noDevicePlayedBytes(void*) { return 0; }
void noDeviceReset(void*) {}
void noDeviceClose(void*) {}
uint64_t noDeviceUnderruns(void*) { return 0; }
const char* noDeviceFailure(void*) { return nullptr; }
bool noDevicePlaysInRealTime(void*) { return true; }
const char* noDeviceError() { return "no audio device in this build: render the song instead"; }

constexpr AudioDeviceOps noAudioDevice = {
    noDeviceOpen,  noDevicePrepare,   noDeviceStart,     noDevicePlayedBytes,     noDeviceReset,
    noDeviceClose, noDeviceUnderruns, noDeviceUnderruns, noDeviceFailure,         noDevicePlaysInRealTime,
    nullptr,       noDeviceError,     nullptr,
};

}  // namespace

const AudioDeviceOps* systemAudioDevice() { return &noAudioDevice; }
