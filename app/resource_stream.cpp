/*
 * Serves a song held in memory through the stream layer's callbacks, whose opaque handle is a
 * ResourceStream. Opening settles which bytes the range covers; reading, seeking and telling then
 * work on that range alone.
 */
#include "app/resource_stream.h"

#include <cstdlib>

#include "compress/compressed_song.h"
#include "module/stream.h"

namespace {

ResourceStream* asStream(void* handle) { return static_cast<ResourceStream*>(handle); }

}  // namespace

ResourceStream* resourceStreamCreate(ResourceBytes bytes) {
    auto* stream = static_cast<ResourceStream*>(std::malloc(sizeof(ResourceStream)));
    if (stream == nullptr) return nullptr;
    // malloc leaves the field unset, and resourceClose frees it even when nothing was unpacked.
    stream->unpacked = nullptr;
    uint32_t unpackedBytes = 0;
    if (compressedSongHeader(bytes.data, bytes.size, &unpackedBytes)) {
        stream->unpacked = compressedSongUnpack(bytes.data, bytes.size, &unpackedBytes);
        // A failed unpack gives null and size 0, so the range never falls back to the packed
        // bytes.
        bytes = {stream->unpacked, stream->unpacked ? unpackedBytes : 0};
    }
    stream->range = byteRangeOver(bytes.data, bytes.size);
    return stream;
}

void* resourceOpen(const char* /*name*/) {
    return resourceStreamCreate(findResource(embeddedSongName, embeddedSongType));
}

void resourceClose(void* stream) {
    // The buffer goes first, while the record holding its pointer still exists.
    if (stream != nullptr) std::free(asStream(stream)->unpacked);
    std::free(stream);
}

int32_t resourceRead(void* buffer, int32_t count, void* stream) {
    return byteRangeRead(&asStream(stream)->range, buffer, count);
}

void resourceSeek(void* stream, int32_t offset, int32_t mode) { byteRangeSeek(&asStream(stream)->range, offset, mode); }

int32_t resourceTell(void* stream) { return byteRangeTell(&asStream(stream)->range); }

void resourceStreamRegister() {
    setStreamCallbacks(resourceOpen, resourceClose, resourceRead, resourceSeek, resourceTell);
}
