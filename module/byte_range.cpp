/*
 * Serves a block of memory through a StreamCallbacks table. byteRangeStream pairs a caller's
 * ByteRange with rangeFunctions, whose read, seek and tell entries cast the opaque handle back to
 * that range and forward to the functions below. The only state is the ByteRange itself, so two
 * streams over one range share one position.
 */
#include "module/byte_range.h"

#include <algorithm>
#include <cstring>

#include "module/stream.h"

namespace {

constexpr uint32_t seekModeMask = 0xFF;  // only the low 8 bits of a mode count

ByteRange* asRange(void* handle) { return static_cast<ByteRange*>(handle); }

// The range belongs to the caller and exists before its stream, so opening yields no handle and
// closing has nothing to free.
void* openNothing(const char*) { return nullptr; }
void closeNothing(void*) {}
int32_t readRange(void* buffer, int32_t count, void* range) { return byteRangeRead(asRange(range), buffer, count); }
void seekRange(void* range, int32_t offset, int32_t mode) { byteRangeSeek(asRange(range), offset, mode); }
int32_t tellRange(void* range) { return byteRangeTell(asRange(range)); }

constexpr StreamCallbacks rangeFunctions = {openNothing, closeNothing, readRange, seekRange, tellRange};

}  // namespace

ByteRange byteRangeOver(const uint8_t* data, size_t size) {
    if (data == nullptr) return {nullptr, 0, 0};
    return {data, static_cast<int32_t>(std::min<size_t>(size, INT32_MAX)), 0};
}

int32_t byteRangeRead(ByteRange* range, void* buffer, int32_t count) {
    if (count <= 0) return 0;
    // With length 10 and position 8, a count of 5 copies 2 bytes. At the end the result is 0 and
    // memcpy is skipped, which also covers null data.
    const int32_t copied = std::min(count, range->length - range->position);
    if (copied > 0) std::memcpy(buffer, range->data + range->position, static_cast<size_t>(copied));
    range->position += copied;
    return copied;
}

void byteRangeSeek(ByteRange* range, int32_t offset, int32_t mode) {
    // 64-bit so that offsets near the 32-bit limits cannot overflow.
    int64_t target = range->position;
    switch (static_cast<uint32_t>(mode) & seekModeMask) {
        case streamFromStart: target = offset; break;
        case streamFromCurrent: target = int64_t{range->position} + offset; break;
        case streamFromEnd: target = int64_t{range->length} + offset; break;
        default: break;
    }
    // byteRangeRead subtracts position from length and relies on this clamp: with length 100, an
    // offset of -120 from the end gives -20, stored as 0.
    range->position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, range->length));
}

int32_t byteRangeTell(const ByteRange* range) { return range->position; }

StreamFile byteRangeStream(ByteRange* range) { return {range, &rangeFunctions}; }
