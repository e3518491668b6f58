// Starting and stopping output: the ring is rendered whole before the device
// starts, and the render thread is created only once the device plays.
#include "module/stream.h"
#include "output/play.h"
#include "output/play_state.h"
#include "output/ring.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t stopPollMilliseconds = 10;

PlatformThread* renderThreadHandle = nullptr;  // null: no render thread was started
// Main thread only.
PlayStartFailure startFailureKind = PlayStartFailure::none;
const char* startFailure = nullptr;

bool failStart(PlayStartFailure kind, const char* why) {
    startFailureKind = kind;
    startFailure = why;
    return false;
}

// Memory ran short part-way: nothing half-built stays behind.
bool abandonStart(Song* song) {
    playStop(song);
    return failStart(PlayStartFailure::outOfMemory, "out of memory for the output buffers");
}

const char* deviceOpenFailure(const AudioDeviceOps* device) {
    const char* why = device->openError ? device->openError() : nullptr;
    return why && why[0] ? why : "the audio device did not open";
}

void prerenderRing() {
    do {
        renderBlock();
    } while (fillBlock != 0);
}

// Without a thread the device keeps repeating the pre-rendered ring.
void startRenderThread() { renderThreadHandle = threadStartTimeCritical(renderThread, nullptr); }

}  // namespace

bool playStart(Song* song) { return playStartAt(song, 0); }

bool playStartAt(Song* song, int64_t frame) {
    startFailureKind = PlayStartFailure::none;
    startFailure = nullptr;
    if (!song) return failStart(PlayStartFailure::noSong, "no song");
    playStop(song);
    if (!streamCallbacksRegistered()) return failStart(PlayStartFailure::noStreams, "no stream functions registered");
    playResetState(song);
    currentSong = song;
    if (!ringAllocateBlockInfo()) return abandonStart(song);

    // Without a device the reset state and the empty records stay, until playStop.
    outputDevice = audioDevice();
    outputHandle = outputDevice->open(mixRate, pcmChannels, pcmBitsPerSample);
    if (!outputHandle) return failStart(PlayStartFailure::noDevice, deviceOpenFailure(outputDevice));

    if (!ringAllocatePcm()) return abandonStart(song);
    outputDevice->prepare(outputHandle, pcmBuffer, ringBytes());
    if (!ringAllocateMix()) return abandonStart(song);

    advanceUnheard(song, frame);
    prerenderRing();
    deviceWatchStart();
    outputDevice->start(outputHandle, 0);
    stopRequested.store(false, std::memory_order_release);
    startRenderThread();
    return true;
}

PlayStartFailure playStartFailureKind() { return startFailureKind; }
const char* playStartFailure() { return startFailure; }

// The ring exists only once a device opened; the device may be lost since.
bool playPause(bool paused) {
    if (!pcmBuffer || !outputDevice->pause) return false;
    return devicePause(paused, renderThreadHandle != nullptr);
}

bool playStop(Song* song) {
    if (!song) return false;
    stopRequested.store(true, std::memory_order_release);
    while (renderBusy.load(std::memory_order_acquire)) {
    }
    if (renderThreadHandle != nullptr) {
        while (!renderThreadDone.load(std::memory_order_acquire)) sleepMilliseconds(stopPollMilliseconds);
        // A thread stopped before it began has not cleared the flag yet: join
        // waits for it, so no thread ever outlives the buffers.
        threadJoin(renderThreadHandle);
        renderThreadHandle = nullptr;
    }
    deviceWatchFinish();
    ringFreeMix();
    if (outputHandle) outputDevice->reset(outputHandle);
    ringFreePcm();
    currentSong = nullptr;
    ringFreeBlockInfo();
    if (outputHandle) {
        outputDevice->close(outputHandle);
        outputHandle = nullptr;
    }
    fillBlock = 0;
    shownBlock.store(0, std::memory_order_relaxed);
    return true;
}
