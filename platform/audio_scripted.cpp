#include "platform/audio_scripted.h"

#include <atomic>

namespace {

// The one scripted device. The position is read by the render thread while a
// test moves it; everything else is used on the test's own thread.
struct ScriptedDevice {
    bool open;
    bool failOpen;
    const void* ring;
    uint32_t ringBytes;
    ScriptedDeviceLog log;
};

ScriptedDevice device;
std::atomic<uint64_t> playedBytes{0};

// Any non-null value serves as the handle of the one device.
void* const scriptedHandle = &device;

void* scriptedOpen(int32_t rate, int32_t channels, int32_t bitsPerSample) {
    ++device.log.opens;
    device.log.rate = rate;
    device.log.channels = channels;
    device.log.bitsPerSample = bitsPerSample;
    if (device.failOpen) return nullptr;
    device.open = true;
    return scriptedHandle;
}

void scriptedPrepare(void*, const void* ring, uint32_t byteLength) {
    ++device.log.prepares;
    device.ring = ring;
    device.ringBytes = byteLength;
}

// Like a real device, the count starts again from 0.
void scriptedStart(void*) {
    ++device.log.starts;
    playedBytes.store(0, std::memory_order_release);
}

uint64_t scriptedPlayedBytes(void*) { return playedBytes.load(std::memory_order_acquire); }

void scriptedReset(void*) {
    ++device.log.resets;
    device.ring = nullptr;
    device.ringBytes = 0;
}

void scriptedClose(void*) {
    ++device.log.closes;
    device.open = false;
}

uint64_t scriptedUnderruns(void*) { return 0; }

}  // namespace

const AudioDeviceOps scriptedAudioDevice = {scriptedOpen,  scriptedPrepare, scriptedStart,
                                            scriptedPlayedBytes, scriptedReset, scriptedClose,
                                            scriptedUnderruns};

void scriptedDeviceClear() {
    device = ScriptedDevice{};
    playedBytes.store(0, std::memory_order_release);
}

void scriptedDeviceFailOpen(bool fail) { device.failOpen = fail; }

void scriptedDeviceSetPlayedBytes(uint64_t bytes) { playedBytes.store(bytes, std::memory_order_release); }

ScriptedDeviceLog scriptedDeviceLog() { return device.log; }
bool scriptedDeviceIsOpen() { return device.open; }
const void* scriptedDeviceRing() { return device.ring; }
uint32_t scriptedDeviceRingBytes() { return device.ringBytes; }
