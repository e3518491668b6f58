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
// (engine/engine.h); the counts it publishes are the only state other threads
// read, through playDeviceStatus.
#include "output/device_watch.h"

#include "engine/engine.h"
#include "output/render.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t deviceStallMilliseconds = 2000;
constexpr uint32_t reopenIntervalMilliseconds = 1000;
constexpr uint32_t pauseWaitMilliseconds = 1;
constexpr int64_t millisecondsPerSecond = 1000;
constexpr const char* stalledReason = "the sound device stopped playing";

uint64_t silentMs(int32_t mixRate, uint64_t frames) {
    return frames * millisecondsPerSecond / static_cast<uint64_t>(mixRate);
}

void publishDropouts(Engine* engine) {
    DeviceWatch& watch = engine->deviceWatch;
    const uint64_t silent =
        silentMs(engine->sequencer.mixer.mixRate, engine->outputDevice->silentFrames(engine->outputHandle));
    watch.dropoutMs.store(watch.silentMsBefore + silent, std::memory_order_release);
    watch.dropoutCount.store(watch.dropoutsBefore + static_cast<uint32_t>(engine->outputDevice->underruns(engine->outputHandle)),
                             std::memory_order_release);
}

// The device is about to be closed: what it counted stays counted.
void keepDropouts(Engine* engine) {
    DeviceWatch& watch = engine->deviceWatch;
    publishDropouts(engine);
    watch.dropoutsBefore = watch.dropoutCount.load(std::memory_order_relaxed);
    watch.silentMsBefore = watch.dropoutMs.load(std::memory_order_relaxed);
}

void applyPause(Engine* engine) {
    DeviceWatch& watch = engine->deviceWatch;
    bool wanted = engine->pauseWanted.load(std::memory_order_acquire);
    if (wanted != watch.pauseOnDevice) {
        if (engine->outputHandle) engine->outputDevice->pause(engine->outputHandle, wanted);
        watch.pauseOnDevice = wanted;
        watch.stillMilliseconds = 0;
    }
    engine->pauseApplied.store(wanted, std::memory_order_release);
}

// Why the device counts as lost, or null while it plays.
const char* lossOf(Engine* engine, uint64_t played) {
    DeviceWatch& watch = engine->deviceWatch;
    if (const char* failure = engine->outputDevice->failure(engine->outputHandle)) return failure;
    if (played != watch.lastPlayed || watch.pauseOnDevice || !engine->outputDevice->playsInRealTime(engine->outputHandle)) {
        watch.lastPlayed = played;
        watch.stillMilliseconds = 0;
        return nullptr;
    }
    watch.stillMilliseconds += renderPollMilliseconds;
    return watch.stillMilliseconds >= deviceStallMilliseconds ? stalledReason : nullptr;
}

void loseDevice(Engine* engine, const char* why) {
    DeviceWatch& watch = engine->deviceWatch;
    keepDropouts(engine);
    engine->outputDevice->reset(engine->outputHandle);
    engine->outputDevice->close(engine->outputHandle);
    engine->outputHandle = nullptr;
    watch.reopenWaitMilliseconds = 0;
    watch.lastLossReason.store(why, std::memory_order_release);
    watch.lossCount.fetch_add(1, std::memory_order_release);
}

// Once a second: opens the device again and starts it on the block that
// was being heard, which fillBlock still names.
bool reopenDevice(Engine* engine) {
    DeviceWatch& watch = engine->deviceWatch;
    const AudioDeviceOps* device = engine->outputDevice;
    const Ring& ring = engine->ring;
    watch.reopenWaitMilliseconds += renderPollMilliseconds;
    if (watch.reopenWaitMilliseconds < reopenIntervalMilliseconds) return false;
    watch.reopenWaitMilliseconds = 0;
    void* handle = device->open(engine->sequencer.mixer.mixRate, pcmChannels, pcmBitsPerSample);
    if (!handle) return false;
    device->prepare(handle, ring.pcmBuffer, ringBytes(&ring));
    watch.startByte = static_cast<uint32_t>(ring.fillBlock) * static_cast<uint32_t>(ring.blockFrames) * pcmFrameBytes;
    device->start(handle, watch.startByte);
    if (watch.pauseOnDevice) device->pause(handle, true);
    engine->outputHandle = handle;
    watch.lastPlayed = 0;
    watch.stillMilliseconds = 0;
    watch.returnCount.fetch_add(1, std::memory_order_release);
    return true;
}

}  // namespace

void deviceWatchStart(Engine* engine, uint32_t startByte) {
    DeviceWatch& watch = engine->deviceWatch;
    watch.startByte = startByte;
    watch.lastPlayed = 0;
    watch.stillMilliseconds = 0;
    watch.pauseOnDevice = false;
    engine->pauseWanted.store(false, std::memory_order_relaxed);
    engine->pauseApplied.store(false, std::memory_order_relaxed);
}

bool deviceWatchPoll(Engine* engine, uint64_t* ringPlayedBytes) {
    applyPause(engine);
    if (!engine->outputHandle && !reopenDevice(engine)) return false;
    uint64_t played = engine->outputDevice->playedBytes(engine->outputHandle);
    if (const char* why = lossOf(engine, played)) {
        loseDevice(engine, why);
        return false;
    }
    publishDropouts(engine);
    *ringPlayedBytes = engine->deviceWatch.startByte + played;
    return true;
}

void deviceWatchFinish(Engine* engine) {
    if (engine->outputHandle) keepDropouts(engine);
}

bool devicePause(Engine* engine, bool paused, bool threadRuns) {
    if (!threadRuns) {
        if (engine->outputHandle) engine->outputDevice->pause(engine->outputHandle, paused);
        engine->deviceWatch.pauseOnDevice = paused;
        return true;
    }
    engine->pauseWanted.store(paused, std::memory_order_release);
    while (engine->pauseApplied.load(std::memory_order_acquire) != paused) sleepMilliseconds(pauseWaitMilliseconds);
    return true;
}
