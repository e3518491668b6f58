// The block ring: the PCM the device loops over, the float blocks it is
// mixed in, and one position record per block for the display. The engine
// holds them (engine/engine.h, with the rules for the threads that share
// them); these obtain and release them, and store and read the records.
#pragma once

#include <atomic>
#include <cstdint>

struct Engine;
struct Song;

constexpr int32_t pcmChannels = 2;
constexpr int32_t pcmBitsPerSample = 16;
constexpr int32_t pcmFrameBytes = pcmChannels * pcmBitsPerSample / 8;  // 4

// Where the audio of a block is in the song, written when it is rendered.
struct BlockInfo {
    uint8_t order;
    uint8_t row;
    bool ended;  // the song ended before the block: it is all silence
    int32_t timeMs;
    int32_t speed;  // ticks per row
    int32_t bpm;    // the tempo: a tick lasts 2.5 / bpm seconds
    int32_t loops;  // passes through the song ended since the start
};

int32_t ringBlockCount(const Engine* engine);
uint32_t ringBytes(const Engine* engine);

// What read(block) gives for the block being heard. The render thread moves
// shownBlock on and then rewrites the block it left with the next pass
// through the ring, two seconds ahead: a query that took shownBlock just
// before the move may read records being rewritten. It reads again whenever
// shownBlock moved meanwhile: a record field stored after the move (a release
// store) and read by the query (an acquire load) makes the move visible to
// the query's second look.
template <typename Read>
auto readShownBlock(const std::atomic<int32_t>& shownBlock, Read read) {
    for (;;) {
        const int32_t block = shownBlock.load(std::memory_order_acquire);
        const auto result = read(block);
        if (shownBlock.load(std::memory_order_acquire) == block) return result;
    }
}

// Each obtains its buffer zero-filled for the engine's ringFrames; false
// when memory is short. The frees do nothing for a buffer that is not there.
bool ringAllocateBlockInfo(Engine* engine);
bool ringAllocatePcm(Engine* engine);
bool ringAllocateMix(Engine* engine);
void ringFreeBlockInfo(Engine* engine);
void ringFreePcm(Engine* engine);
void ringFreeMix(Engine* engine);

// The record of a block, written by the renderer and read by the queries;
// songFrames is what the song ran in it (0: it had ended).
void blockInfoStore(Engine* engine, int32_t block, int32_t songFrames);
BlockInfo blockInfoLoad(const Engine* engine, int32_t block);
