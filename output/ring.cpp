#include "output/ring.h"

#include <atomic>
#include <cstdlib>

#include "output/channel_records.h"
#include "platform/ordered_access.h"

int16_t* pcmBuffer = nullptr;
MixFrame* mixBuffer = nullptr;
BlockInfo* blockInfo = nullptr;
int32_t fillBlock = 0;
std::atomic<int32_t> shownBlock{0};
Song* currentSong = nullptr;

const AudioDeviceOps* outputDevice = nullptr;
void* outputHandle = nullptr;

std::atomic<bool> stopRequested{false};
std::atomic<bool> renderBusy{false};
std::atomic<bool> renderThreadDone{true};
std::atomic<bool> pauseWanted{false};
std::atomic<bool> pauseApplied{false};

namespace {

constexpr uintptr_t mixAlignment = 16;  // bytes
constexpr size_t mixSlackBytes = 256;   // room to move the start up to the boundary
void* mixStorage = nullptr;             // what was allocated; mixBuffer lies inside it

}  // namespace

bool ringAllocateBlockInfo() {
    blockInfo = static_cast<BlockInfo*>(std::calloc(ringBlockCount(), sizeof(BlockInfo)));
    return blockInfo != nullptr && channelRecordsAllocate();
}

bool ringAllocatePcm() {
    pcmBuffer = static_cast<int16_t*>(std::calloc(ringBytes(), 1));
    return pcmBuffer != nullptr;
}

bool ringAllocateMix() {
    mixStorage = std::calloc(static_cast<size_t>(ringFrames) * sizeof(MixFrame) + mixSlackBytes, 1);
    if (!mixStorage) return false;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(mixStorage) + mixAlignment - 1) & ~(mixAlignment - 1);
    mixBuffer = reinterpret_cast<MixFrame*>(aligned);
    return true;
}

void ringFreeBlockInfo() {
    std::free(blockInfo);
    blockInfo = nullptr;
    channelRecordsFree();
}

void ringFreePcm() {
    std::free(pcmBuffer);
    pcmBuffer = nullptr;
}

void ringFreeMix() {
    std::free(mixStorage);
    mixStorage = nullptr;
    mixBuffer = nullptr;
}

void blockInfoStore(int32_t block, const Song* song, int32_t songFrames) {
    BlockInfo& record = blockInfo[block];
    releaseStore<uint8_t>(record.order, static_cast<uint8_t>(song->order));
    releaseStore<uint8_t>(record.row, static_cast<uint8_t>(song->row));
    releaseStore<bool>(record.ended, songFrames == 0);
    releaseStore<int32_t>(record.timeMs, song->timeMs);
}

BlockInfo blockInfoLoad(int32_t block) {
    BlockInfo& record = blockInfo[block];
    return {acquireLoad(record.order), acquireLoad(record.row), acquireLoad(record.ended),
            acquireLoad(record.timeMs)};
}
