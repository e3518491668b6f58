// Starting and stopping output: the ring is rendered whole before the device
// starts, and the render thread is created only once the device plays.
#include "output/play.h"

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "output/device_watch.h"
#include "output/offline.h"
#include "output/play_state.h"
#include "output/render.h"
#include "output/ring.h"
#include "platform/ordered_access.h"
#include "platform/thread.h"

namespace {

constexpr uint32_t stopPollMilliseconds = 10;

bool failStart(Engine* engine, PlayStartFailure kind, const char* why) {
    engine->startFailureKind = kind;
    engine->startFailure = why;
    return false;
}

// Memory ran short part-way: nothing half-built stays behind.
bool abandonStart(Engine* engine) {
    playStop(engine);
    return failStart(engine, PlayStartFailure::outOfMemory, "out of memory for the output buffers");
}

const char* deviceOpenFailure(const AudioDeviceOps* device) {
    const char* why = device->openError ? device->openError() : nullptr;
    return why && why[0] ? why : "the audio device did not open";
}

// Where in the ring's first block the device starts: the frames before it
// are rendered silent and never played.
struct Landing {
    bool reached;
    int32_t offset;  // frames
};

// Where a start begins: the block that holds a frame, or a row's own first frame.
struct StartPoint {
    bool atRow;
    int64_t frame;
    int order;
    int row;
    int64_t capFrames;
};

// Runs the song, after the reset, to where the device starts.
Landing runToStart(Engine* engine, const StartPoint& start) {
    if (!start.atRow) {
        advanceUnheard(&engine->sequencer, engine->ring.blockFrames, start.frame);
        return {true, 0};
    }
    const int64_t frame = advanceToRow(&engine->sequencer, engine->ring.blockFrames, start.order, start.row,
                                       start.capFrames, mixVoicesUnheard);
    if (frame == rowNotReached) return {false, 0};
    return {true, static_cast<int32_t>(frame % engine->ring.blockFrames)};
}

void prerenderRing(Engine* engine, int32_t offset) {
    renderBlockFrom(engine, offset);
    while (engine->ring.fillBlock != 0) renderBlock(engine);
}

// Without a thread the device keeps repeating the pre-rendered ring.
void startRenderThread(Engine* engine) {
    engine->renderThreadHandle = threadStartTimeCritical(renderThread, engine);
}

bool startFrom(Engine* engine, Song* song, const StartPoint& start) {
    engine->startFailureKind = PlayStartFailure::none;
    engine->startFailure = nullptr;
    if (!song) return failStart(engine, PlayStartFailure::noSong, "no song");
    playStop(engine);
    engine->ring.oneBlock = false;
    playResetState(engine, song);
    if (!ringAllocateBlockInfo(&engine->ring) ||
        !channelRecordsAllocate(&engine->channelRecords, ringBlockCount(&engine->ring)))
        return abandonStart(engine);

    // Without a device the reset state and the empty records stay, until playStop.
    const AudioDeviceOps* device = audioDevice();
    engine->outputDevice = device;
    engine->outputHandle = device->open(engine->sequencer.mixer.mixRate, pcmChannels, pcmBitsPerSample);
    if (!engine->outputHandle) return failStart(engine, PlayStartFailure::noDevice, deviceOpenFailure(device));

    if (!ringAllocatePcm(&engine->ring)) return abandonStart(engine);
    device->prepare(engine->outputHandle, engine->ring.pcmBuffer, ringBytes(&engine->ring));
    if (!ringAllocateMix(&engine->ring)) return abandonStart(engine);

    const Landing landed = runToStart(engine, start);
    if (!landed.reached) {
        playStop(engine);
        return failStart(engine, PlayStartFailure::unreached, "the song does not reach that row");
    }
    prerenderRing(engine, landed.offset);
    const uint32_t startByte = static_cast<uint32_t>(landed.offset) * pcmFrameBytes;
    deviceWatchStart(engine, startByte);
    device->start(engine->outputHandle, startByte);
    engine->stopRequested.store(false, std::memory_order_release);
    startRenderThread(engine);
    return true;
}

// Stops the render thread and leaves the device playing the ring.
void stopRenderThread(Engine* engine) {
    engine->stopRequested.store(true, std::memory_order_release);
    while (!engine->renderThreadDone.load(std::memory_order_acquire)) sleepMilliseconds(stopPollMilliseconds);
    threadJoin(engine->renderThreadHandle);
    engine->renderThreadHandle = nullptr;
}

// Where the device is, in blocks counted from its start: the block it plays
// and the first one it has not begun to read. From that one on, up to the
// block played one ring later, the ring may be rewritten.
struct DeviceBlocks {
    uint64_t playing;
    uint64_t firstUnread;
};

DeviceBlocks deviceBlocks(const Engine* engine) {
    const AudioDeviceOps* device = engine->outputDevice;
    const uint64_t played = device->playedBytes(engine->outputHandle);
    const uint64_t read = device->readBytes ? device->readBytes(engine->outputHandle) : played;
    const uint64_t startByte = engine->deviceWatch.startByte;
    const uint64_t blockBytes = static_cast<uint64_t>(engine->ring.blockFrames) * pcmFrameBytes;
    return {(startByte + played) / blockBytes, (startByte + std::max(read, played) + blockBytes - 1) / blockBytes};
}

int32_t ringBlockOf(const Ring* ring, uint64_t block) {
    return static_cast<int32_t>(block % static_cast<uint64_t>(ringBlockCount(ring)));
}

// Silence in the blocks that will be refilled, so that a run to the target
// slower than the device lets it play nothing rather than what was there.
void silenceBlocks(Ring* ring, uint64_t first, int32_t count) {
    const size_t blockBytes = static_cast<size_t>(ring->blockFrames) * pcmFrameBytes;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t block = ringBlockOf(ring, first + static_cast<uint64_t>(k));
        std::memset(ring->pcmBuffer + static_cast<ptrdiff_t>(block) * ring->blockFrames * pcmChannels, 0, blockBytes);
    }
}

// The song run from a reset to the block that holds frame while the device
// plays on, and the ring refilled with it from the first block the device
// has not read.
void refillFrom(Engine* engine, int64_t frame) {
    Ring* ring = &engine->ring;
    const DeviceBlocks at = deviceBlocks(engine);
    const auto blocks = static_cast<uint64_t>(ringBlockCount(ring));
    const uint64_t firstUnread = std::min(at.firstUnread, at.playing + blocks);
    const auto count = static_cast<int32_t>(at.playing + blocks - firstUnread);
    silenceBlocks(ring, firstUnread, count);

    playResetState(engine, engine->sequencer.song);
    advanceUnheard(&engine->sequencer, ring->blockFrames, frame);
    ring->fillBlock = ringBlockOf(ring, firstUnread);
    for (int32_t k = 0; k < count; ++k) renderBlock(engine);
    ring->fillBlock = ringBlockOf(ring, at.playing);
    ring->shownBlock.store(ring->fillBlock, std::memory_order_release);
}

// Runs refill with the render thread stopped around it; false, with nothing
// changed, when no device plays now (lost, or never opened).
template <typename Refill>
bool withRenderThreadStopped(Engine* engine, Refill refill) {
    if (!engine->sequencer.song || !engine->outputHandle || !engine->renderThreadHandle) return false;
    stopRenderThread(engine);
    // The thread may have lost the device on its last look.
    const bool playing = engine->outputHandle != nullptr;
    if (playing) refill();
    engine->stopRequested.store(false, std::memory_order_release);
    startRenderThread(engine);
    return playing;
}

}  // namespace

bool playStart(Engine* engine, Song* song) { return playStartAt(engine, song, 0); }

bool playStartAt(Engine* engine, Song* song, int64_t frame) {
    return startFrom(engine, song, {false, frame, 0, 0, 0});
}

bool playStartAtRow(Engine* engine, Song* song, int order, int row, int64_t capFrames) {
    return startFrom(engine, song, {true, 0, order, row, capFrames});
}

PlaySeekOutcome playSeek(Engine* engine, int64_t frame) {
    const bool playing = withRenderThreadStopped(engine, [engine, frame] { refillFrom(engine, frame); });
    return playing ? PlaySeekOutcome::done : PlaySeekOutcome::noDevice;
}

PlaySeekOutcome playSeekToRow(Engine* engine, int order, int row, int64_t capFrames, int64_t hereFrame) {
    bool reached = false;
    const bool playing = withRenderThreadStopped(engine, [&] {
        // Found by the sequencer alone, then run to again with the voices.
        const int64_t frame = sequenceOfflineFindRow(engine, engine->sequencer.song, order, row, capFrames);
        reached = frame != rowNotReached;
        refillFrom(engine, reached ? frame : hereFrame);
    });
    if (!playing) return PlaySeekOutcome::noDevice;
    return reached ? PlaySeekOutcome::done : PlaySeekOutcome::unreached;
}

PlayStartFailure playStartFailureKind(const Engine* engine) { return engine->startFailureKind; }
const char* playStartFailure(const Engine* engine) { return engine->startFailure; }

// The ring exists only once a device opened; the device may be lost since.
bool playPause(Engine* engine, bool paused) {
    if (!engine->ring.pcmBuffer || !engine->outputDevice || !engine->outputDevice->pause) return false;
    return devicePause(engine, paused, engine->renderThreadHandle != nullptr);
}

bool playStop(Engine* engine) {
    if (!engine) return false;
    engine->stopRequested.store(true, std::memory_order_release);
    while (engine->renderBusy.load(std::memory_order_acquire)) {
    }
    if (engine->renderThreadHandle != nullptr) {
        while (!engine->renderThreadDone.load(std::memory_order_acquire)) sleepMilliseconds(stopPollMilliseconds);
        // A thread stopped before it began has not cleared the flag yet: join
        // waits for it, so no thread ever outlives the buffers.
        threadJoin(engine->renderThreadHandle);
        engine->renderThreadHandle = nullptr;
    }
    deviceWatchFinish(engine);
    ringFreeMix(&engine->ring);
    if (engine->outputHandle) engine->outputDevice->reset(engine->outputHandle);
    ringFreePcm(&engine->ring);
    engine->sequencer.song = nullptr;
    ringFreeBlockInfo(&engine->ring);
    channelRecordsFree(&engine->channelRecords);
    if (engine->outputHandle) {
        engine->outputDevice->close(engine->outputHandle);
        engine->outputHandle = nullptr;
    }
    engine->ring.fillBlock = 0;
    engine->ring.shownBlock.store(0, std::memory_order_relaxed);
    return true;
}

OutputDeviceStatus playDeviceStatus(const DeviceWatch* deviceWatch) {
    const DeviceWatch& watch = *deviceWatch;
    OutputDeviceStatus status{};
    status.returns = watch.returnCount.load(std::memory_order_acquire);
    status.losses = watch.lossCount.load(std::memory_order_acquire);
    status.lostReason = watch.lastLossReason.load(std::memory_order_acquire);
    status.dropouts = watch.dropoutCount.load(std::memory_order_acquire);
    status.dropoutMs = static_cast<uint32_t>(watch.dropoutMs.load(std::memory_order_acquire));
    return status;
}

namespace {

// One field of the record of the block being heard, as read(record) loads
// it; 0 while nothing plays. Each query reads its own field alone.
template <typename Read>
auto shownField(const Engine* engine, Read read) {
    const Ring* ring = &engine->ring;
    using Field = decltype(read(ring->blockInfo[0]));
    if (!engine->sequencer.song || !ring->blockInfo) return Field{};
    return readShownBlock(ring->shownBlock, [ring, read](int32_t block) { return read(ring->blockInfo[block]); });
}

}  // namespace

int getOrder(const Engine* engine) {
    return shownField(engine, [](const BlockInfo& record) { return acquireLoad(record.order); });
}
int getRow(const Engine* engine) {
    return shownField(engine, [](const BlockInfo& record) { return acquireLoad(record.row); });
}
int32_t getTimeMs(const Engine* engine) {
    return shownField(engine, [](const BlockInfo& record) { return acquireLoad(record.timeMs); });
}
bool getEnded(const Engine* engine) {
    return shownField(engine, [](const BlockInfo& record) { return acquireLoad(record.ended); });
}
int getSpeed(const Engine* engine) {
    return shownField(engine, [](const BlockInfo& record) { return acquireLoad(record.speed); });
}
int getBpm(const Engine* engine) {
    return shownField(engine, [](const BlockInfo& record) { return acquireLoad(record.bpm); });
}
int32_t getLoops(const Engine* engine) {
    return shownField(engine, [](const BlockInfo& record) { return acquireLoad(record.loops); });
}
