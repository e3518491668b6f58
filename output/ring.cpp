#include "output/ring.h"

#include <cstdlib>

#include "engine/engine.h"
#include "platform/ordered_access.h"

namespace {

constexpr uintptr_t mixAlignment = 16;  // bytes
constexpr size_t mixSlackBytes = 256;   // room to move the start up to the boundary

}  // namespace

int32_t ringBlockCount(const Engine* engine) { return engine->ringFrames / engine->blockFrames; }
uint32_t ringBytes(const Engine* engine) { return static_cast<uint32_t>(engine->ringFrames) * pcmFrameBytes; }

bool ringAllocateBlockInfo(Engine* engine) {
    engine->blockInfo = static_cast<BlockInfo*>(std::calloc(ringBlockCount(engine), sizeof(BlockInfo)));
    return engine->blockInfo != nullptr;
}

bool ringAllocatePcm(Engine* engine) {
    engine->pcmBuffer = static_cast<int16_t*>(std::calloc(ringBytes(engine), 1));
    return engine->pcmBuffer != nullptr;
}

bool ringAllocateMix(Engine* engine) {
    engine->mixStorage = std::calloc(static_cast<size_t>(engine->ringFrames) * sizeof(MixFrame) + mixSlackBytes, 1);
    if (!engine->mixStorage) return false;
    uintptr_t aligned = (reinterpret_cast<uintptr_t>(engine->mixStorage) + mixAlignment - 1) & ~(mixAlignment - 1);
    engine->mixBuffer = reinterpret_cast<MixFrame*>(aligned);
    return true;
}

void ringFreeBlockInfo(Engine* engine) {
    std::free(engine->blockInfo);
    engine->blockInfo = nullptr;
}

void ringFreePcm(Engine* engine) {
    std::free(engine->pcmBuffer);
    engine->pcmBuffer = nullptr;
}

void ringFreeMix(Engine* engine) {
    std::free(engine->mixStorage);
    engine->mixStorage = nullptr;
    engine->mixBuffer = nullptr;
}

void blockInfoStore(Engine* engine, int32_t block, int32_t songFrames) {
    const Song* song = engine->song;
    BlockInfo& record = engine->blockInfo[block];
    releaseStore<uint8_t>(record.order, static_cast<uint8_t>(song->order));
    releaseStore<uint8_t>(record.row, static_cast<uint8_t>(song->row));
    releaseStore<bool>(record.ended, songFrames == 0);
    releaseStore<int32_t>(record.speed, song->speed);
    releaseStore<int32_t>(record.bpm, song->bpm);
    releaseStore<int32_t>(record.loops, song->passesEnded);
    releaseStore<int32_t>(record.timeMs, song->timeMs);
}

BlockInfo blockInfoLoad(const Engine* engine, int32_t block) {
    const BlockInfo& record = engine->blockInfo[block];
    return {acquireLoad(record.order), acquireLoad(record.row), acquireLoad(record.ended),
            acquireLoad(record.timeMs), acquireLoad(record.speed), acquireLoad(record.bpm), acquireLoad(record.loops)};
}
