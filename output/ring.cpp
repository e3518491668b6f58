/*
 * Obtains and frees a ring's buffers and carries block records between the renderer and the
 * queries. Buffer sizes come from ringFrames and blockFrames, so both must be set before anything
 * is allocated. An allocation overwrites its pointer without freeing, so an old buffer must be
 * freed first. Records cross threads field by field, release stores paired with acquire loads.
 */
#include "output/ring.h"

#include <cstdlib>

#include "platform/ordered_access.h"

namespace {

constexpr uintptr_t mixAlignment = 16;  // bytes
constexpr size_t mixSlackBytes = 256;   // room to move the start up to the boundary

}  // namespace

// Divides by blockFrames, which must not be zero.
int32_t ringBlockCount(const Ring* ring) { return ring->ringFrames / ring->blockFrames; }
uint32_t ringBytes(const Ring* ring) { return static_cast<uint32_t>(ring->ringFrames) * pcmFrameBytes; }

bool ringAllocateBlockInfo(Ring* ring) {
    ring->blockInfo = static_cast<BlockInfo*>(std::calloc(ringBlockCount(ring), sizeof(BlockInfo)));
    return ring->blockInfo != nullptr;
}

bool ringAllocatePcm(Ring* ring) {
    ring->pcmBuffer = static_cast<int16_t*>(std::calloc(ringBytes(ring), 1));
    return ring->pcmBuffer != nullptr;
}

bool ringAllocateMix(Ring* ring) {
    ring->mixStorage = std::calloc(static_cast<size_t>(ring->ringFrames) * sizeof(MixFrame) + mixSlackBytes, 1);
    if (!ring->mixStorage) return false;
    // Adding 15 and clearing the low four bits rounds up: an address ending in 0x08 becomes 0x17,
    // then 0x10.
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(ring->mixStorage) + mixAlignment - 1) & ~(mixAlignment - 1);
    ring->mixBuffer = reinterpret_cast<MixFrame*>(aligned);
    return true;
}

void ringFreeBlockInfo(Ring* ring) {
    std::free(ring->blockInfo);
    ring->blockInfo = nullptr;
}

void ringFreePcm(Ring* ring) {
    std::free(ring->pcmBuffer);
    ring->pcmBuffer = nullptr;
}

void ringFreeMix(Ring* ring) {
    // mixBuffer may lie past the start of the allocation, so only mixStorage can go to free.
    std::free(ring->mixStorage);
    ring->mixStorage = nullptr;
    ring->mixBuffer = nullptr;
}

void blockInfoStore(Ring* ring, int32_t block, const Song* song, int32_t songFrames) {
    BlockInfo& record = ring->blockInfo[block];
    releaseStore<uint8_t>(record.order, static_cast<uint8_t>(song->order));
    releaseStore<uint8_t>(record.row, static_cast<uint8_t>(song->row));
    releaseStore<bool>(record.ended, songFrames == 0);
    releaseStore<int32_t>(record.speed, song->speed);
    releaseStore<int32_t>(record.bpm, song->bpm);
    releaseStore<int32_t>(record.loops, song->passesEnded);
    releaseStore<int32_t>(record.timeMs, song->timeMs);
}

BlockInfo blockInfoLoad(const Ring* ring, int32_t block) {
    const BlockInfo& record = ring->blockInfo[block];
    // The values are positional and must follow BlockInfo's field order, with timeMs before speed.
    return {acquireLoad(record.order), acquireLoad(record.row), acquireLoad(record.ended),
            acquireLoad(record.timeMs), acquireLoad(record.speed), acquireLoad(record.bpm), acquireLoad(record.loops)};
}
