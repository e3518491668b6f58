#include "platform/audio_scripted.h"

#include <atomic>
#include <chrono>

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
// While paused the device reports the position it had at the pause.
std::atomic<bool> paused{false};
std::atomic<uint64_t> pausedAt{0};

// On the clock the device plays in real time, with the clock stopped while
// paused: the position is the bytes of the time played.
std::atomic<bool> onClock{false};
std::atomic<int64_t> clockBytesPerSecond{0};
using Clock = std::chrono::steady_clock;
std::atomic<Clock::rep> clockStartedAt{0};   // steady clock ticks, moved on by each pause
std::atomic<Clock::rep> clockPausedAt{0};

Clock::rep clockNow() { return Clock::now().time_since_epoch().count(); }

uint64_t clockPlayedBytes() {
    Clock::rep end = paused.load(std::memory_order_acquire) ? clockPausedAt.load(std::memory_order_acquire)
                                                            : clockNow();
    Clock::duration played(end - clockStartedAt.load(std::memory_order_acquire));
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(played).count();
    int64_t bytesPerSecond = clockBytesPerSecond.load(std::memory_order_relaxed);
    constexpr int32_t frameAlign = 4;  // a whole stereo 16-bit frame
    int64_t bytes = micros * bytesPerSecond / 1000000;
    return static_cast<uint64_t>(bytes - bytes % frameAlign);
}

// Any non-null value serves as the handle of the one device.
void* const scriptedHandle = &device;

void* scriptedOpen(int32_t rate, int32_t channels, int32_t bitsPerSample) {
    ++device.log.opens;
    device.log.rate = rate;
    device.log.channels = channels;
    device.log.bitsPerSample = bitsPerSample;
    clockBytesPerSecond.store(int64_t{rate} * channels * bitsPerSample / 8, std::memory_order_relaxed);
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
    paused.store(false, std::memory_order_release);
    clockStartedAt.store(clockNow(), std::memory_order_release);
}

uint64_t scriptedPlayedBytes(void*) {
    if (onClock.load(std::memory_order_acquire)) return clockPlayedBytes();
    if (paused.load(std::memory_order_acquire)) return pausedAt.load(std::memory_order_acquire);
    return playedBytes.load(std::memory_order_acquire);
}

void scriptedPause(void* handle, bool pause) {
    if (pause == paused.load(std::memory_order_acquire)) return;
    ++(pause ? device.log.pauses : device.log.resumes);
    if (pause) {
        pausedAt.store(scriptedPlayedBytes(handle), std::memory_order_release);
        clockPausedAt.store(clockNow(), std::memory_order_release);
    } else {
        Clock::rep held = clockNow() - clockPausedAt.load(std::memory_order_acquire);
        clockStartedAt.fetch_add(held, std::memory_order_acq_rel);
    }
    paused.store(pause, std::memory_order_release);
}

const char* scriptedOpenError() { return "the scripted device was told to fail"; }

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

const AudioDeviceOps scriptedAudioDevice = {scriptedOpen,      scriptedPrepare, scriptedStart,
                                            scriptedPlayedBytes, scriptedReset,   scriptedClose,
                                            scriptedUnderruns, scriptedPause,   scriptedOpenError};

void scriptedDeviceClear() {
    device = ScriptedDevice{};
    playedBytes.store(0, std::memory_order_release);
    paused.store(false, std::memory_order_release);
    onClock.store(false, std::memory_order_release);
}

void scriptedDeviceRunOnClock(bool run) { onClock.store(run, std::memory_order_release); }
bool scriptedDeviceIsPaused() { return paused.load(std::memory_order_acquire); }

void scriptedDeviceFailOpen(bool fail) { device.failOpen = fail; }

void scriptedDeviceSetPlayedBytes(uint64_t bytes) { playedBytes.store(bytes, std::memory_order_release); }

ScriptedDeviceLog scriptedDeviceLog() { return device.log; }
bool scriptedDeviceIsOpen() { return device.open; }
const void* scriptedDeviceRing() { return device.ring; }
uint32_t scriptedDeviceRingBytes() { return device.ringBytes; }
