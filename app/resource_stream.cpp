#include "app/resource_stream.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "module/stream.h"

namespace {

constexpr uint32_t seekModeMask = 0xFF;  // only the low 8 bits of a mode count

ResourceStream* asStream(void* handle) { return static_cast<ResourceStream*>(handle); }

}  // namespace

ResourceStream* resourceStreamCreate(ResourceBytes bytes) {
    auto* stream = static_cast<ResourceStream*>(std::calloc(1, sizeof(ResourceStream)));
    if (stream == nullptr) return nullptr;
    // An executable cannot hold 2 GiB of song, but a length that did not fit
    // would turn negative and break every bound below.
    uint32_t length = std::min<uint32_t>(bytes.size, INT32_MAX);
    stream->data = bytes.data;
    stream->length = bytes.data != nullptr ? static_cast<int32_t>(length) : 0;
    stream->position = 0;
    return stream;
}

void* resourceOpen(const char* /*name*/) {
    return resourceStreamCreate(findResource(embeddedSongName, embeddedSongType));
}

void resourceClose(void* stream) { std::free(stream); }

int32_t resourceRead(void* buffer, int32_t count, void* handle) {
    ResourceStream* stream = asStream(handle);
    if (count <= 0) return 0;
    int32_t copied = std::min(count, stream->length - stream->position);
    if (copied > 0) std::memcpy(buffer, stream->data + stream->position, static_cast<size_t>(copied));
    stream->position += copied;
    return copied;
}

void resourceSeek(void* handle, int32_t offset, int32_t mode) {
    ResourceStream* stream = asStream(handle);
    // 64-bit so that offsets near the 32-bit limits cannot overflow.
    int64_t target = stream->position;
    switch (static_cast<uint32_t>(mode) & seekModeMask) {
        case streamFromStart: target = offset; break;
        case streamFromCurrent: target = int64_t{stream->position} + offset; break;
        case streamFromEnd: target = int64_t{stream->length} + offset; break;
        default: break;
    }
    stream->position = static_cast<int32_t>(std::clamp<int64_t>(target, 0, stream->length));
}

int32_t resourceTell(void* stream) { return asStream(stream)->position; }

void resourceStreamRegister() {
    setStreamCallbacks(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
}
