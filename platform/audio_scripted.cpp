#include "platform/audio_scripted.h"

#include <atomic>
#include <chrono>

#include "platform/lock.h"

namespace {

using Clock = std::chrono::steady_clock;

// One stream of the scripted device; its address is the handle an open
// gives. The position, the failure and the counts are read by the owner's
// thread while a test moves them: atomics. Whether it is open, the ring and
// the log are written by whichever thread drives the stream and read by the
// test: under logLock.
struct ScriptedStream {
    bool open;
    const void* ring;
    uint32_t ringBytes;
    ScriptedDeviceLog log;

    std::atomic<uint64_t> playedBytes;
    // While paused the stream reports the position it had at the pause.
    std::atomic<bool> paused;
    std::atomic<uint64_t> pausedAt;
    // A lost stream reports why (constant text) and the position it had then.
    std::atomic<const char*> lostReason;
    std::atomic<uint64_t> lostAt;
    std::atomic<uint64_t> underrunCount;
    std::atomic<uint64_t> silentFrameCount;
    std::atomic<uint64_t> positionReads;

    // On the clock the position is the bytes of the time played since start,
    // with the clock stopped while paused.
    std::atomic<int64_t> clockBytesPerSecond;
    std::atomic<Clock::rep> clockStartedAt;  // steady clock ticks, moved on by each pause
    std::atomic<Clock::rep> clockPausedAt;

    // On the clock, a stream that stopped playing without a word: its
    // position stands at stalledAt until it is started again.
    std::atomic<bool> stalled;
    std::atomic<uint64_t> stalledAt;
};

// Made on first use and kept for the life of the process.
PlatformLock* logLock() {
    static PlatformLock* const lock = lockCreate();
    return lock;
}

// Set before any code runs, so that an initialiser of a test program may
// script the device before main.
constinit ScriptedStream streams[scriptedDeviceStreamCount];
constinit ScriptedDeviceLog deviceLog{};  // under logLock
std::atomic<bool> failOpen{false};
std::atomic<const char*> openFailure{nullptr};  // why the last open failed
std::atomic<bool> onClock{false};

// A loss on the clock: when it comes and how long opens fail after it. It
// takes every stream at once, as a sound server that goes away does.
std::atomic<int64_t> clockLossMs{0};  // after the first start; 0: none
std::atomic<int64_t> clockDownMs{0};  // 0: for ever
std::atomic<const char*> clockLossReason{nullptr};
std::atomic<bool> clockLossTaken{false};     // the streams were told
std::atomic<Clock::rep> firstStartAt{0};  // of any stream; 0: not started yet

constexpr const char* toldToFail = "the scripted device was told to fail";
constexpr const char* noStreamFree = "the scripted device has no stream free";

ScriptedStream* streamAt(int32_t stream) {
    return stream >= 0 && stream < scriptedDeviceStreamCount ? &streams[stream] : nullptr;
}

ScriptedStream& streamOf(void* handle) { return *static_cast<ScriptedStream*>(handle); }

// A call on a stream goes into its log and the device's; under logLock.
template <typename Note>
void logCall(ScriptedStream& stream, Note note) {
    note(stream.log);
    note(deviceLog);
}

Clock::rep clockNow() { return Clock::now().time_since_epoch().count(); }

int64_t millisecondsSince(Clock::rep then) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::duration(clockNow() - then)).count();
}

uint64_t clockPlayedBytes(const ScriptedStream& stream) {
    Clock::rep end = stream.paused.load(std::memory_order_acquire) ? stream.clockPausedAt.load(std::memory_order_acquire)
                                                                   : clockNow();
    Clock::duration played(end - stream.clockStartedAt.load(std::memory_order_acquire));
    auto micros = std::chrono::duration_cast<std::chrono::microseconds>(played).count();
    int64_t bytesPerSecond = stream.clockBytesPerSecond.load(std::memory_order_relaxed);
    constexpr int32_t frameAlign = 4;  // a whole stereo 16-bit frame
    int64_t bytes = micros * bytesPerSecond / 1000000;
    return static_cast<uint64_t>(bytes - bytes % frameAlign);
}

uint64_t livePlayedBytes(const ScriptedStream& stream) {
    if (stream.stalled.load(std::memory_order_acquire)) return stream.stalledAt.load(std::memory_order_acquire);
    if (onClock.load(std::memory_order_acquire)) return clockPlayedBytes(stream);
    if (stream.paused.load(std::memory_order_acquire)) return stream.pausedAt.load(std::memory_order_acquire);
    return stream.playedBytes.load(std::memory_order_acquire);
}

void loseStream(ScriptedStream& stream, const char* why) {
    stream.lostAt.store(livePlayedBytes(stream), std::memory_order_release);
    stream.lostReason.store(why, std::memory_order_release);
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

// Once the loss on the clock is due, the first to look loses every stream
// not lost already, each where it stands then.
void takeClockLoss() {
    if (!clockLossDue()) return;
    bool taken = false;
    if (!clockLossTaken.compare_exchange_strong(taken, true, std::memory_order_acq_rel)) return;
    const char* why = clockLossReason.load(std::memory_order_acquire);
    for (ScriptedStream& stream : streams) {
        if (!stream.lostReason.load(std::memory_order_acquire)) loseStream(stream, why);
    }
}

ScriptedStream* firstClosedStream() {
    for (ScriptedStream& stream : streams) {
        if (!stream.open) return &stream;
    }
    return nullptr;
}

void* scriptedOpen(int32_t rate, int32_t channels, int32_t bitsPerSample) {
    const LockHeld held(logLock());
    auto noteOpen = [&](ScriptedDeviceLog& log) {
        ++log.opens;
        log.rate = rate;
        log.channels = channels;
        log.bitsPerSample = bitsPerSample;
    };
    noteOpen(deviceLog);
    if (failOpen.load(std::memory_order_acquire) || clockLossHolds()) {
        openFailure.store(toldToFail, std::memory_order_release);
        return nullptr;
    }
    ScriptedStream* stream = firstClosedStream();
    if (!stream) {
        openFailure.store(noStreamFree, std::memory_order_release);
        return nullptr;
    }
    noteOpen(stream->log);
    // Back after a loss on the clock: the streams still open have it, and
    // none is lost again.
    takeClockLoss();
    if (clockLossDue()) clockLossMs.store(0, std::memory_order_release);
    stream->clockBytesPerSecond.store(int64_t{rate} * channels * bitsPerSample / 8, std::memory_order_relaxed);
    stream->lostReason.store(nullptr, std::memory_order_release);
    stream->open = true;
    return stream;
}

void scriptedPrepare(void* handle, const void* ring, uint32_t byteLength) {
    ScriptedStream& stream = streamOf(handle);
    const LockHeld held(logLock());
    logCall(stream, [](ScriptedDeviceLog& log) { ++log.prepares; });
    stream.ring = ring;
    stream.ringBytes = byteLength;
}

// Like a real device, the count starts again from 0.
void scriptedStart(void* handle, uint32_t fromByte) {
    ScriptedStream& stream = streamOf(handle);
    {
        const LockHeld held(logLock());
        logCall(stream, [fromByte](ScriptedDeviceLog& log) {
            ++log.starts;
            log.startByte = fromByte;
        });
    }
    stream.playedBytes.store(0, std::memory_order_release);
    stream.paused.store(false, std::memory_order_release);
    stream.stalled.store(false, std::memory_order_release);
    stream.clockStartedAt.store(clockNow(), std::memory_order_release);
    Clock::rep none = 0;
    firstStartAt.compare_exchange_strong(none, clockNow(), std::memory_order_acq_rel);
}

const char* scriptedFailure(void* handle) {
    takeClockLoss();
    return streamOf(handle).lostReason.load(std::memory_order_acquire);
}

uint64_t scriptedPlayedBytes(void* handle) {
    ScriptedStream& stream = streamOf(handle);
    const uint64_t played =
        scriptedFailure(handle) ? stream.lostAt.load(std::memory_order_acquire) : livePlayedBytes(stream);
    stream.positionReads.fetch_add(1, std::memory_order_acq_rel);
    return played;
}

void scriptedPause(void* handle, bool pause) {
    ScriptedStream& stream = streamOf(handle);
    if (pause == stream.paused.load(std::memory_order_acquire)) return;
    {
        const LockHeld held(logLock());
        logCall(stream, [pause](ScriptedDeviceLog& log) { ++(pause ? log.pauses : log.resumes); });
    }
    if (pause) {
        const uint64_t at = scriptedFailure(handle) ? stream.lostAt.load(std::memory_order_acquire)
                                                    : livePlayedBytes(stream);
        stream.pausedAt.store(at, std::memory_order_release);
        stream.clockPausedAt.store(clockNow(), std::memory_order_release);
    } else {
        Clock::rep held = clockNow() - stream.clockPausedAt.load(std::memory_order_acquire);
        stream.clockStartedAt.fetch_add(held, std::memory_order_acq_rel);
    }
    stream.paused.store(pause, std::memory_order_release);
}

const char* scriptedOpenError() { return openFailure.load(std::memory_order_acquire); }

void scriptedReset(void* handle) {
    ScriptedStream& stream = streamOf(handle);
    const LockHeld held(logLock());
    logCall(stream, [](ScriptedDeviceLog& log) { ++log.resets; });
    stream.ring = nullptr;
    stream.ringBytes = 0;
}

void scriptedClose(void* handle) {
    ScriptedStream& stream = streamOf(handle);
    const LockHeld held(logLock());
    logCall(stream, [](ScriptedDeviceLog& log) { ++log.closes; });
    stream.open = false;
}

// Off the clock the position moves only when the test moves it.
bool scriptedPlaysInRealTime(void*) { return onClock.load(std::memory_order_acquire); }

uint64_t scriptedUnderruns(void* handle) { return streamOf(handle).underrunCount.load(std::memory_order_acquire); }
uint64_t scriptedSilentFrames(void* handle) {
    return streamOf(handle).silentFrameCount.load(std::memory_order_acquire);
}

void clearStream(ScriptedStream& stream) {
    stream.open = false;
    stream.ring = nullptr;
    stream.ringBytes = 0;
    stream.log = ScriptedDeviceLog{};
    stream.playedBytes.store(0, std::memory_order_release);
    stream.paused.store(false, std::memory_order_release);
    stream.stalled.store(false, std::memory_order_release);
    stream.lostReason.store(nullptr, std::memory_order_release);
    stream.underrunCount.store(0, std::memory_order_release);
    stream.silentFrameCount.store(0, std::memory_order_release);
    stream.positionReads.store(0, std::memory_order_release);
}

}  // namespace

const AudioDeviceOps scriptedAudioDevice = {scriptedOpen,        scriptedPrepare,       scriptedStart,
                                            scriptedPlayedBytes, scriptedReset,         scriptedClose,
                                            scriptedUnderruns,   scriptedSilentFrames,  scriptedFailure,
                                            scriptedPlaysInRealTime, scriptedPause,     scriptedOpenError,
                                            nullptr};

void scriptedDeviceClear() {
    {
        const LockHeld held(logLock());
        deviceLog = ScriptedDeviceLog{};
        for (ScriptedStream& stream : streams) clearStream(stream);
    }
    failOpen.store(false, std::memory_order_release);
    openFailure.store(nullptr, std::memory_order_release);
    onClock.store(false, std::memory_order_release);
    clockLossMs.store(0, std::memory_order_release);
    clockLossTaken.store(false, std::memory_order_release);
    firstStartAt.store(0, std::memory_order_release);
}

void scriptedDeviceRunOnClock(bool run) { onClock.store(run, std::memory_order_release); }

void scriptedDeviceStallOf(int32_t stream) {
    if (ScriptedStream* s = streamAt(stream)) {
        s->stalledAt.store(livePlayedBytes(*s), std::memory_order_release);
        s->stalled.store(true, std::memory_order_release);
    }
}
void scriptedDeviceStall() { scriptedDeviceStallOf(0); }

bool scriptedDeviceIsPausedOf(int32_t stream) {
    const ScriptedStream* s = streamAt(stream);
    return s && s->paused.load(std::memory_order_acquire);
}
bool scriptedDeviceIsPaused() { return scriptedDeviceIsPausedOf(0); }

void scriptedDeviceFailOpen(bool fail) { failOpen.store(fail, std::memory_order_release); }

void scriptedDeviceLoseOf(int32_t stream, const char* why) {
    if (ScriptedStream* s = streamAt(stream)) loseStream(*s, why);
}
void scriptedDeviceLose(const char* why) { scriptedDeviceLoseOf(0, why); }

void scriptedDeviceLoseOnClock(int32_t lossMs, int32_t downMs, const char* why) {
    clockLossReason.store(why, std::memory_order_release);
    clockDownMs.store(downMs, std::memory_order_release);
    clockLossTaken.store(false, std::memory_order_release);
    clockLossMs.store(lossMs, std::memory_order_release);
}

void scriptedDeviceSetDropoutsOf(int32_t stream, uint64_t underruns, uint64_t silentFrames) {
    if (ScriptedStream* s = streamAt(stream)) {
        s->silentFrameCount.store(silentFrames, std::memory_order_release);
        s->underrunCount.store(underruns, std::memory_order_release);
    }
}
void scriptedDeviceSetDropouts(uint64_t underruns, uint64_t silentFrames) {
    scriptedDeviceSetDropoutsOf(0, underruns, silentFrames);
}

void scriptedDeviceSetPlayedBytesOf(int32_t stream, uint64_t bytes) {
    if (ScriptedStream* s = streamAt(stream)) s->playedBytes.store(bytes, std::memory_order_release);
}
void scriptedDeviceSetPlayedBytes(uint64_t bytes) { scriptedDeviceSetPlayedBytesOf(0, bytes); }

ScriptedDeviceLog scriptedDeviceLog() {
    const LockHeld held(logLock());
    return deviceLog;
}
ScriptedDeviceLog scriptedDeviceLogOf(int32_t stream) {
    const ScriptedStream* s = streamAt(stream);
    if (!s) return {};
    const LockHeld held(logLock());
    return s->log;
}

bool scriptedDeviceIsOpenOf(int32_t stream) {
    const ScriptedStream* s = streamAt(stream);
    if (!s) return false;
    const LockHeld held(logLock());
    return s->open;
}
bool scriptedDeviceIsOpen() { return scriptedDeviceIsOpenOf(0); }

int32_t scriptedDeviceOpenStreams() {
    const LockHeld held(logLock());
    int32_t open = 0;
    for (const ScriptedStream& stream : streams) open += stream.open ? 1 : 0;
    return open;
}

const void* scriptedDeviceRingOf(int32_t stream) {
    const ScriptedStream* s = streamAt(stream);
    if (!s) return nullptr;
    const LockHeld held(logLock());
    return s->ring;
}
const void* scriptedDeviceRing() { return scriptedDeviceRingOf(0); }

uint32_t scriptedDeviceRingBytesOf(int32_t stream) {
    const ScriptedStream* s = streamAt(stream);
    if (!s) return 0;
    const LockHeld held(logLock());
    return s->ringBytes;
}
uint32_t scriptedDeviceRingBytes() { return scriptedDeviceRingBytesOf(0); }

uint64_t scriptedDevicePositionReadsOf(int32_t stream) {
    const ScriptedStream* s = streamAt(stream);
    return s ? s->positionReads.load(std::memory_order_acquire) : 0;
}
