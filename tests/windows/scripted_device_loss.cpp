// Linked into songbox-device-loss.exe, the player for the tests under wine
// that lose its sound device. Before the player's main runs, its device
// becomes the scripted one, playing on the clock, lost
// SONGBOX_DEVICE_LOSS_MS after it first starts, with every open failing for
// SONGBOX_DEVICE_DOWN_MS after that (0: for ever). The loss is told as a
// waveform audio device that went away tells it, so the player goes through
// what such a loss makes it do on Windows: the line on stderr, the status
// line held, an open tried once a second, the return, and ESC meanwhile.
#include <cstdint>
#include <cstdlib>

#include "platform/audio_scripted.h"

namespace {

constexpr const char* lossMsVariable = "SONGBOX_DEVICE_LOSS_MS";
constexpr const char* downMsVariable = "SONGBOX_DEVICE_DOWN_MS";
constexpr int32_t defaultLossMs = 1000;
constexpr int32_t defaultDownMs = 0;  // for ever
constexpr const char* lossReason = "the waveform audio device is gone";

int32_t millisecondsFrom(const char* variable, int32_t fallback) {
    const char* text = std::getenv(variable);
    return text ? static_cast<int32_t>(std::strtol(text, nullptr, 10)) : fallback;
}

// Runs with the other initializers, before main: the device the player opens.
const bool deviceScripted = [] {
    scriptedDeviceRunOnClock(true);
    scriptedDeviceLoseOnClock(millisecondsFrom(lossMsVariable, defaultLossMs),
                              millisecondsFrom(downMsVariable, defaultDownMs), lossReason);
    setAudioDevice(&scriptedAudioDevice);
    return true;
}();

}  // namespace
