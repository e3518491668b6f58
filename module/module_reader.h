// Reading a module through the stream layer. Every value that the stream
// cannot supply reads as 0, so a module that ends early yields empty cells,
// patterns without rows and instruments without samples instead of garbage.
#pragma once

#include <cstdint>

#include "module/load_failure.h"
#include "module/stream.h"

struct ModuleReader {
    StreamFile* file;
    int64_t size;  // bytes in the stream, measured once when the reader starts
    // Why reading the module failed, recorded where it failed; a failure
    // recorded nowhere is memory running out.
    SongLoadFailure failure;
};

// Measures the stream (seek to the end, tell) and returns to position 0.
ModuleReader moduleReaderStart(StreamFile* file);

// Reads size bytes; whatever the stream did not supply is zero. Returns the
// number of bytes supplied.
int32_t readZeroFilled(ModuleReader& reader, void* buffer, int32_t size);
uint8_t readByte(ModuleReader& reader);

int64_t readerPosition(const ModuleReader& reader);
// Bytes between the position and the end, never negative.
int64_t readerRemaining(const ModuleReader& reader);
// Moves to a position counted from the start, clamped to 0..size.
void readerSeekTo(ModuleReader& reader, int64_t position);
// Moves forward by count bytes, at most to the end.
void readerSkip(ModuleReader& reader, int64_t count);

// A header read as one block. A little-endian field that the stream did not
// supply in full reads as 0, like one it did not supply at all.
struct ModuleBlock {
    const uint8_t* bytes;
    int32_t supplied;  // bytes the stream supplied; the rest are zero
};

inline uint8_t blockU8(const ModuleBlock& block, int offset) {
    return block.bytes[offset];
}
inline uint16_t blockU16(const ModuleBlock& block, int offset) {
    if (offset + 2 > block.supplied) return 0;
    return static_cast<uint16_t>(block.bytes[offset] | block.bytes[offset + 1] << 8);
}
inline uint32_t blockU32(const ModuleBlock& block, int offset) {
    if (offset + 4 > block.supplied) return 0;
    return static_cast<uint32_t>(blockU16(block, offset)) |
           static_cast<uint32_t>(blockU16(block, offset + 2)) << 16;
}
