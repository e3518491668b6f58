// A read cursor over bytes in memory, as every in-memory stream needs it:
// the player's linked-in song, the library's songbox_load_memory, the tools'
// files (read whole first) and the tests' modules.
//
// Reads copy what remains, never more; seeks take the low 8 bits of their
// mode (0 from the start, 1 from the position, 2 from the end; any other
// mode leaves the position) and clamp the result to 0..length.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/stream.h"

struct ByteRange {
    const uint8_t* data;  // not owned; null only when length is 0
    int32_t length;       // bytes, 0..INT32_MAX
    int32_t position;     // offset of the next byte to read, 0..length
};

// A range over size bytes at data, positioned at 0. Null data gives an empty
// range; bytes past INT32_MAX cannot be reached by 32-bit offsets and are left out.
ByteRange byteRangeOver(const uint8_t* data, size_t size);

// Copies up to count bytes and advances; 0 at the end and for a count <= 0.
int32_t byteRangeRead(ByteRange* range, void* buffer, int32_t count);
void byteRangeSeek(ByteRange* range, int32_t offset, int32_t mode);
int32_t byteRangeTell(const ByteRange* range);

// The range as an open stream for songParse; no close is needed, the range
// lives as long as the caller keeps it.
StreamFile byteRangeStream(ByteRange* range);
