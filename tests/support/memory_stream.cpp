/*
 * Serves the loader's stream calls from one shared byte vector instead of a file. useMemoryStream
 * stores the bytes and registers the callbacks, so it has to run before songLoad.
 */
#include "tests/support/memory_stream.h"

#include <utility>

#include "module/byte_range.h"

namespace {

std::vector<uint8_t> currentBytes;
int openStreams = 0;

ByteRange* asRange(void* handle) { return static_cast<ByteRange*>(handle); }

void* memoryOpen(const char*) {
    ++openStreams;
    // The handle owns its own ByteRange, and so its own position; memoryClose must delete it and
    // lower the count raised here.
    return new ByteRange(byteRangeOver(currentBytes.data(), currentBytes.size()));
}

void memoryClose(void* handle) {
    --openStreams;
    delete asRange(handle);
}

int32_t memoryRead(void* buffer, int32_t size, void* handle) { return byteRangeRead(asRange(handle), buffer, size); }
void memorySeek(void* handle, int32_t offset, int32_t origin) { byteRangeSeek(asRange(handle), offset, origin); }
int32_t memoryTell(void* handle) { return byteRangeTell(asRange(handle)); }

}  // namespace

void useMemoryStream(std::vector<uint8_t> bytes) {
    // Taken by value and moved in, so the caller's vector may go away before the load.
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
