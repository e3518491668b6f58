// Watching the device while it plays. A device that reports a failure, or
// whose play position stands still for deviceStallMilliseconds while it
// should move (not while paused, and only on a device that plays in real
// time), is lost: the render thread closes it and
// tries to open it again once a second, quietly. A device that opens again
// starts on the block that was being heard when the old one was lost: the
// blocks from there on are still in the ring as they were rendered, since
// only blocks already played are rendered again, so nothing is skipped.
//
// The render thread owns the device while it runs, pause requests included
// (output/ring.h); the counts it publishes are the only state other threads
// read, through playDeviceStatus.
#include <atomic>

#include "output/play.h"
#include "output/ring.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t deviceStallMilliseconds = 2000;
constexpr uint32_t reopenIntervalMilliseconds = 1000;
constexpr uint32_t pauseWaitMilliseconds = 1;
constexpr int64_t millisecondsPerSecond = 1000;
constexpr const char* stalledReason = "the sound device stopped playing";

// The render thread's, and the main thread's before it is created and after it is joined.
uint32_t startByte = 0;  // where in the ring the device started: its played count 0
uint64_t lastPlayed = 0;
// Time counted in polls, which a stopped or suspended process does not make:
// the position standing still while the program itself stood still is no stall.
uint32_t stillMilliseconds = 0;
uint32_t reopenWaitMilliseconds = 0;
bool pauseOnDevice = false;    // what the device was last told
uint32_t dropoutsBefore = 0;   // of the devices closed since the program started
uint64_t silentMsBefore = 0;

// Stored by the render thread (release), loaded by anyone (acquire).
std::atomic<uint32_t> lossCount{0};
std::atomic<uint32_t> returnCount{0};
std::atomic<const char*> lastLossReason{nullptr};
std::atomic<uint32_t> dropoutCount{0};
std::atomic<uint64_t> dropoutMs{0};

uint64_t silentMs(uint64_t frames) { return frames * millisecondsPerSecond / static_cast<uint64_t>(mixRate); }

void publishDropouts() {
    dropoutMs.store(silentMsBefore + silentMs(outputDevice->silentFrames(outputHandle)), std::memory_order_release);
    dropoutCount.store(dropoutsBefore + static_cast<uint32_t>(outputDevice->underruns(outputHandle)),
                       std::memory_order_release);
}

// The device is about to be closed: what it counted stays counted.
void keepDropouts() {
    publishDropouts();
    dropoutsBefore = dropoutCount.load(std::memory_order_relaxed);
    silentMsBefore = dropoutMs.load(std::memory_order_relaxed);
}

void applyPause() {
    bool wanted = pauseWanted.load(std::memory_order_acquire);
    if (wanted != pauseOnDevice) {
        if (outputHandle) outputDevice->pause(outputHandle, wanted);
        pauseOnDevice = wanted;
        stillMilliseconds = 0;
    }
    pauseApplied.store(wanted, std::memory_order_release);
}

// Why the device counts as lost, or null while it plays.
const char* lossOf(uint64_t played) {
    if (const char* failure = outputDevice->failure(outputHandle)) return failure;
    if (played != lastPlayed || pauseOnDevice || !outputDevice->playsInRealTime(outputHandle)) {
        lastPlayed = played;
        stillMilliseconds = 0;
        return nullptr;
    }
    stillMilliseconds += renderPollMilliseconds;
    return stillMilliseconds >= deviceStallMilliseconds ? stalledReason : nullptr;
}

void loseDevice(const char* why) {
    keepDropouts();
    outputDevice->reset(outputHandle);
    outputDevice->close(outputHandle);
    outputHandle = nullptr;
    reopenWaitMilliseconds = 0;
    lastLossReason.store(why, std::memory_order_release);
    lossCount.fetch_add(1, std::memory_order_release);
}

// Once a second: opens the device again and starts it on the block that
// was being heard, which fillBlock still names.
bool reopenDevice() {
    reopenWaitMilliseconds += renderPollMilliseconds;
    if (reopenWaitMilliseconds < reopenIntervalMilliseconds) return false;
    reopenWaitMilliseconds = 0;
    void* handle = outputDevice->open(mixRate, pcmChannels, pcmBitsPerSample);
    if (!handle) return false;
    outputDevice->prepare(handle, pcmBuffer, ringBytes());
    startByte = static_cast<uint32_t>(fillBlock) * static_cast<uint32_t>(blockFrames) * pcmFrameBytes;
    outputDevice->start(handle, startByte);
    if (pauseOnDevice) outputDevice->pause(handle, true);
    outputHandle = handle;
    lastPlayed = 0;
    stillMilliseconds = 0;
    returnCount.fetch_add(1, std::memory_order_release);
    return true;
}

}  // namespace

void deviceWatchStart() {
    startByte = 0;
    lastPlayed = 0;
    stillMilliseconds = 0;
    pauseOnDevice = false;
    pauseWanted.store(false, std::memory_order_relaxed);
    pauseApplied.store(false, std::memory_order_relaxed);
}

bool deviceWatchPoll(uint64_t* ringPlayedBytes) {
    applyPause();
    if (!outputHandle && !reopenDevice()) return false;
    uint64_t played = outputDevice->playedBytes(outputHandle);
    if (const char* why = lossOf(played)) {
        loseDevice(why);
        return false;
    }
    publishDropouts();
    *ringPlayedBytes = startByte + played;
    return true;
}

void deviceWatchFinish() {
    if (outputHandle) keepDropouts();
}

bool devicePause(bool paused, bool threadRuns) {
    if (!threadRuns) {
        if (outputHandle) outputDevice->pause(outputHandle, paused);
        pauseOnDevice = paused;
        return true;
    }
    pauseWanted.store(paused, std::memory_order_release);
    while (pauseApplied.load(std::memory_order_acquire) != paused) sleepMilliseconds(pauseWaitMilliseconds);
    return true;
}

OutputDeviceStatus playDeviceStatus() {
    OutputDeviceStatus status{};
    status.returns = returnCount.load(std::memory_order_acquire);
    status.losses = lossCount.load(std::memory_order_acquire);
    status.lostReason = lastLossReason.load(std::memory_order_acquire);
    status.dropouts = dropoutCount.load(std::memory_order_acquire);
    status.dropoutMs = static_cast<uint32_t>(dropoutMs.load(std::memory_order_acquire));
    return status;
}
