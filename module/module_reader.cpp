/*
 * Wraps a stream so that missing data reads as zero and seeks stay inside it. The size measured at
 * the start bounds later seeks, while the position is kept by the stream itself.
 */
#include "module/module_reader.h"

#include <algorithm>
#include <cstring>

ModuleReader moduleReaderStart(StreamFile* file) {
    streamSeek(file, 0, streamFromEnd);
    const int32_t end = streamTell(file);
    streamSeek(file, 0, streamFromStart);
    return {file, std::max(end, 0), {SongLoadProblem::outOfMemory, nullptr, 0}};
}

int32_t readZeroFilled(ModuleReader& reader, void* buffer, int32_t size) {
    if (size <= 0) return 0;
    // A result of -1 counts as 0 bytes; unclamped, it would make memset start before the buffer.
    const int32_t got = std::clamp(streamRead(buffer, size, reader.file), 0, size);
    std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(size - got));
    return got;
}

uint8_t readByte(ModuleReader& reader) {
    uint8_t value;
    readZeroFilled(reader, &value, 1);
    return value;
}

int64_t readerPosition(const ModuleReader& reader) {
    return streamTell(reader.file);
}

int64_t readerRemaining(const ModuleReader& reader) {
    return std::max<int64_t>(reader.size - readerPosition(reader), 0);
}

void readerSeekTo(ModuleReader& reader, int64_t position) {
    // size comes from a 32-bit tell, so the clamped position fits the cast even when a huge header
    // size pushed the target beyond it.
    streamSeek(reader.file, static_cast<int32_t>(std::clamp<int64_t>(position, 0, reader.size)),
               streamFromStart);
}

void readerSkip(ModuleReader& reader, int64_t count) {
    readerSeekTo(reader, readerPosition(reader) + std::max<int64_t>(count, 0));
}
