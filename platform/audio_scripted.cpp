#include "platform/audio_scripted.h"

#include <atomic>
#include <chrono>

#include "platform/lock.h"

namespace {

// The one scripted device. The position, the failure and the counts are read
// by the render thread while a test moves them: atomics. The log and the ring
// are written by whichever thread drives the device and read by the test:
// under logLock.
struct ScriptedDevice {
    bool open;
    const void* ring;
    uint32_t ringBytes;
    ScriptedDeviceLog log;
};

// Made on first use and kept for the life of the process.
PlatformLock* logLock() {
    static PlatformLock* const lock = lockCreate();
    return lock;
}

ScriptedDevice device;
std::atomic<bool> failOpen{false};
std::atomic<uint64_t> playedBytes{0};
// While paused the device reports the position it had at the pause.
std::atomic<bool> paused{false};
std::atomic<uint64_t> pausedAt{0};
// A lost device reports why (constant text) and the position it had then.
std::atomic<const char*> lostReason{nullptr};
std::atomic<uint64_t> lostAt{0};
std::atomic<uint64_t> underrunCount{0};
std::atomic<uint64_t> silentFrameCount{0};

// On the clock the device plays in real time, with the clock stopped while
// paused: the position is the bytes of the time played.
std::atomic<bool> onClock{false};
std::atomic<int64_t> clockBytesPerSecond{0};
using Clock = std::chrono::steady_clock;
std::atomic<Clock::rep> clockStartedAt{0};   // steady clock ticks, moved on by each pause
std::atomic<Clock::rep> clockPausedAt{0};

// A loss on the clock: when it comes and how long opens fail after it.
std::atomic<int64_t> clockLossMs{0};  // after the first start; 0: none
std::atomic<int64_t> clockDownMs{0};  // 0: for ever
std::atomic<const char*> clockLossReason{nullptr};
std::atomic<Clock::rep> firstStartAt{0};  // 0: not started yet

// On the clock, a device that stopped playing without a word: its position
// stands at stalledAt until it is started again.
std::atomic<bool> stalled{false};
std::atomic<uint64_t> stalledAt{0};

Clock::rep clockNow() { return Clock::now().time_since_epoch().count(); }

int64_t millisecondsSince(Clock::rep then) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(clockNow() - then)).count();
}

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

// The loss on the clock, once its time has come.
bool clockLossDue() {
    Clock::rep first = firstStartAt.load(std::memory_order_acquire);
    int64_t lossMs = clockLossMs.load(std::memory_order_acquire);
    return lossMs > 0 && first != 0 && millisecondsSince(first) >= lossMs;
}

bool clockLossHolds() {
    if (!clockLossDue()) return false;
    int64_t downMs = clockDownMs.load(std::memory_order_acquire);
    int64_t since = millisecondsSince(firstStartAt.load(std::memory_order_acquire));
    return downMs == 0 || since < clockLossMs.load(std::memory_order_acquire) + downMs;
}

// Any non-null value serves as the handle of the one device.
void* const scriptedHandle = &device;

void* scriptedOpen(int32_t rate, int32_t channels, int32_t bitsPerSample) {
    const LockHeld held(logLock());
    ++device.log.opens;
    device.log.rate = rate;
    device.log.channels = channels;
    device.log.bitsPerSample = bitsPerSample;
    clockBytesPerSecond.store(int64_t{rate} * channels * bitsPerSample / 8, std::memory_order_relaxed);
    if (failOpen.load(std::memory_order_acquire) || clockLossHolds()) return nullptr;
    // Back after a loss on the clock: it is not lost again.
    if (clockLossDue()) clockLossMs.store(0, std::memory_order_release);
    lostReason.store(nullptr, std::memory_order_release);
    device.open = true;
    return scriptedHandle;
}

void scriptedPrepare(void*, const void* ring, uint32_t byteLength) {
    const LockHeld held(logLock());
    ++device.log.prepares;
    device.ring = ring;
    device.ringBytes = byteLength;
}

// Like a real device, the count starts again from 0.
void scriptedStart(void*, uint32_t fromByte) {
    {
        const LockHeld held(logLock());
        ++device.log.starts;
        device.log.startByte = fromByte;
    }
    playedBytes.store(0, std::memory_order_release);
    paused.store(false, std::memory_order_release);
    stalled.store(false, std::memory_order_release);
    clockStartedAt.store(clockNow(), std::memory_order_release);
    Clock::rep none = 0;
    firstStartAt.compare_exchange_strong(none, clockNow(), std::memory_order_acq_rel);
}

uint64_t livePlayedBytes() {
    if (stalled.load(std::memory_order_acquire)) return stalledAt.load(std::memory_order_acquire);
    if (onClock.load(std::memory_order_acquire)) return clockPlayedBytes();
    if (paused.load(std::memory_order_acquire)) return pausedAt.load(std::memory_order_acquire);
    return playedBytes.load(std::memory_order_acquire);
}

const char* scriptedFailure(void*) {
    if (lostReason.load(std::memory_order_acquire) == nullptr && clockLossDue()) {
        lostAt.store(livePlayedBytes(), std::memory_order_release);
        lostReason.store(clockLossReason.load(std::memory_order_acquire), std::memory_order_release);
    }
    return lostReason.load(std::memory_order_acquire);
}

uint64_t scriptedPlayedBytes(void* handle) {
    if (scriptedFailure(handle)) return lostAt.load(std::memory_order_acquire);
    return livePlayedBytes();
}

void scriptedPause(void* handle, bool pause) {
    if (pause == paused.load(std::memory_order_acquire)) return;
    {
        const LockHeld held(logLock());
        ++(pause ? device.log.pauses : device.log.resumes);
    }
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
    const LockHeld held(logLock());
    ++device.log.resets;
    device.ring = nullptr;
    device.ringBytes = 0;
}

void scriptedClose(void*) {
    const LockHeld held(logLock());
    ++device.log.closes;
    device.open = false;
}

// Off the clock the position moves only when the test moves it.
bool scriptedPlaysInRealTime(void*) { return onClock.load(std::memory_order_acquire); }

uint64_t scriptedUnderruns(void*) { return underrunCount.load(std::memory_order_acquire); }
uint64_t scriptedSilentFrames(void*) { return silentFrameCount.load(std::memory_order_acquire); }

}  // namespace

const AudioDeviceOps scriptedAudioDevice = {scriptedOpen,        scriptedPrepare,       scriptedStart,
                                            scriptedPlayedBytes, scriptedReset,         scriptedClose,
                                            scriptedUnderruns,   scriptedSilentFrames,  scriptedFailure,
                                            scriptedPlaysInRealTime, scriptedPause,     scriptedOpenError};

void scriptedDeviceClear() {
    {
        const LockHeld held(logLock());
        device = ScriptedDevice{};
    }
    failOpen.store(false, std::memory_order_release);
    playedBytes.store(0, std::memory_order_release);
    paused.store(false, std::memory_order_release);
    onClock.store(false, std::memory_order_release);
    stalled.store(false, std::memory_order_release);
    lostReason.store(nullptr, std::memory_order_release);
    underrunCount.store(0, std::memory_order_release);
    silentFrameCount.store(0, std::memory_order_release);
    clockLossMs.store(0, std::memory_order_release);
    firstStartAt.store(0, std::memory_order_release);
}

void scriptedDeviceRunOnClock(bool run) { onClock.store(run, std::memory_order_release); }

void scriptedDeviceStall() {
    stalledAt.store(livePlayedBytes(), std::memory_order_release);
    stalled.store(true, std::memory_order_release);
}
bool scriptedDeviceIsPaused() { return paused.load(std::memory_order_acquire); }

void scriptedDeviceFailOpen(bool fail) { failOpen.store(fail, std::memory_order_release); }

void scriptedDeviceLose(const char* why) {
    lostAt.store(livePlayedBytes(), std::memory_order_release);
    lostReason.store(why, std::memory_order_release);
}

void scriptedDeviceLoseOnClock(int32_t lossMs, int32_t downMs, const char* why) {
    clockLossReason.store(why, std::memory_order_release);
    clockDownMs.store(downMs, std::memory_order_release);
    clockLossMs.store(lossMs, std::memory_order_release);
}

void scriptedDeviceSetDropouts(uint64_t underruns, uint64_t silentFrames) {
    silentFrameCount.store(silentFrames, std::memory_order_release);
    underrunCount.store(underruns, std::memory_order_release);
}

void scriptedDeviceSetPlayedBytes(uint64_t bytes) { playedBytes.store(bytes, std::memory_order_release); }

ScriptedDeviceLog scriptedDeviceLog() {
    const LockHeld held(logLock());
    return device.log;
}
bool scriptedDeviceIsOpen() {
    const LockHeld held(logLock());
    return device.open;
}
const void* scriptedDeviceRing() {
    const LockHeld held(logLock());
    return device.ring;
}
uint32_t scriptedDeviceRingBytes() {
    const LockHeld held(logLock());
    return device.ringBytes;
}
