// The block ring: the PCM the device loops over, the float blocks it is
// mixed in, and one position record per block for the display. The engine
// holds its ring (engine/engine.h, with the rules for the threads that
// share it); these obtain and release its buffers, and store and read the
// records.
#pragma once

#include <atomic>
#include <cstdint>

#include "mixer/mixer.h"
#include "module/song.h"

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

// The ring: its size, its buffers and records, where the renderer and the
// display are in it.
struct Ring {
    int32_t latencyMs;          // the ring a play keeps (output/latency.h); 0: the default
    bool oneBlock;              // rendering for a caller: one block, kept as floats, no PCM ring
    int32_t blockFrames;        // frames per block, a multiple of 4
    int32_t ringFrames;         // frames in the whole ring
    int16_t* pcmBuffer;         // ringFrames stereo frames, left first: what the device plays
    MixFrame* mixBuffer;        // ringFrames frames, starting on a 16-byte boundary
    void* mixStorage;           // what was allocated; mixBuffer lies inside it
    BlockInfo* blockInfo;       // one record per block
    int32_t fillBlock;          // next block to render, 0..blockCount - 1
    std::atomic<int32_t> shownBlock;  // the block whose record the queries return
};

int32_t ringBlockCount(const Ring* ring);
uint32_t ringBytes(const Ring* ring);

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

// Each obtains its buffer zero-filled for the ring's ringFrames; false
// when memory is short. The frees do nothing for a buffer that is not there.
bool ringAllocateBlockInfo(Ring* ring);
bool ringAllocatePcm(Ring* ring);
bool ringAllocateMix(Ring* ring);
void ringFreeBlockInfo(Ring* ring);
void ringFreePcm(Ring* ring);
void ringFreeMix(Ring* ring);

// The record of a block, written by the renderer from where the song is and
// read by the queries; songFrames is what the song ran in it (0: it had ended).
void blockInfoStore(Ring* ring, int32_t block, const Song* song, int32_t songFrames);
BlockInfo blockInfoLoad(const Ring* ring, int32_t block);
