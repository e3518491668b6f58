// The browser gives a page no device to write PCM into: its sound comes from
// an AudioWorklet that renders the song itself. songbox_play therefore fails
// with SONGBOX_ERROR_DEVICE, saying why.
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
const char* noDeviceError() { return "no audio device in the browser: render the song instead"; }

constexpr AudioDeviceOps noAudioDevice = {
    noDeviceOpen,  noDevicePrepare,   noDeviceStart,     noDevicePlayedBytes,     noDeviceReset,
    noDeviceClose, noDeviceUnderruns, noDeviceUnderruns, noDeviceFailure,         noDevicePlaysInRealTime,
    nullptr,       noDeviceError,
};

}  // namespace

const AudioDeviceOps* systemAudioDevice() { return &noAudioDevice; }
