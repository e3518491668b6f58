#include "tests/support/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

struct MemoryStream {
    const std::vector<uint8_t>* bytes;
    int64_t position;  // 0..size
};

std::vector<uint8_t> currentBytes;
int openStreams = 0;

int64_t streamSize(const MemoryStream* stream) {
    return static_cast<int64_t>(stream->bytes->size());
}

void* memoryOpen(const char*) {
    ++openStreams;
    return new MemoryStream{&currentBytes, 0};
}

void memoryClose(void* handle) {
    --openStreams;
    delete static_cast<MemoryStream*>(handle);
}

int32_t memoryRead(void* buffer, int32_t size, void* handle) {
    auto* stream = static_cast<MemoryStream*>(handle);
    if (size <= 0) return 0;
    const int64_t count = std::min<int64_t>(size, streamSize(stream) - stream->position);
    if (count <= 0) return 0;
    std::memcpy(buffer, stream->bytes->data() + stream->position, static_cast<size_t>(count));
    stream->position += count;
    return static_cast<int32_t>(count);
}

void memorySeek(void* handle, int32_t offset, int32_t origin) {
    auto* stream = static_cast<MemoryStream*>(handle);
    int64_t base = 0;
    if (origin == streamFromCurrent) base = stream->position;
    if (origin == streamFromEnd) base = streamSize(stream);
    stream->position = std::clamp<int64_t>(base + offset, 0, streamSize(stream));
}

int32_t memoryTell(void* handle) {
    return static_cast<int32_t>(static_cast<MemoryStream*>(handle)->position);
}

}  // namespace

void useMemoryStream(std::vector<uint8_t> bytes) {
    currentBytes = std::move(bytes);
    setStreamCallbacks(memoryOpen, memoryClose, memoryRead, memorySeek, memoryTell);
}

Song* loadSongFromBytes(const std::vector<uint8_t>& bytes, SampleLoadHook hook) {
    useMemoryStream(bytes);
    return songLoad("memory", hook);
}

int openMemoryStreams() {
    return openStreams;
}
