#include "app/resource_stream.h"

#include <cstdlib>

#include "module/stream.h"

namespace {

ResourceStream* asStream(void* handle) { return static_cast<ResourceStream*>(handle); }

}  // namespace

ResourceStream* resourceStreamCreate(ResourceBytes bytes) {
    auto* stream = static_cast<ResourceStream*>(std::malloc(sizeof(ResourceStream)));
    if (stream == nullptr) return nullptr;
    *stream = byteRangeOver(bytes.data, bytes.size);
    return stream;
}

void* resourceOpen(const char* /*name*/) {
    return resourceStreamCreate(findResource(embeddedSongName, embeddedSongType));
}

void resourceClose(void* stream) { std::free(stream); }

int32_t resourceRead(void* buffer, int32_t count, void* stream) { return byteRangeRead(asStream(stream), buffer, count); }

void resourceSeek(void* stream, int32_t offset, int32_t mode) { byteRangeSeek(asStream(stream), offset, mode); }

int32_t resourceTell(void* stream) { return byteRangeTell(asStream(stream)); }

void resourceStreamRegister() {
    setStreamCallbacks(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
}
