/*
 * Serves a file to the stream callbacks from memory: opening reads it whole, and reading, seeking
 * and telling then work on that copy. The handle passed between the callbacks is a heap
 * FileStream, owned by the stream until fileClose.
 */
#include "tools/support/file_stream.h"

#include <cstdint>

#include "module/byte_range.h"
#include "module/file_bytes.h"
#include "module/stream.h"

namespace {

struct FileStream {
    FileBytes bytes;  // the whole file
    ByteRange range;  // over bytes
};

FileStream* asFile(void* handle) { return static_cast<FileStream*>(handle); }

void* fileOpen(const char* name) {
    auto* stream = new FileStream{};
    SongLoadFailure failure{};
    // The reason in failure goes no further, since this callback can answer only with a handle or
    // null.
    if (!fileBytesRead(name, &stream->bytes, &failure)) {
        delete stream;
        return nullptr;
    }
    stream->range = byteRangeOver(stream->bytes.data, stream->bytes.size);
    return stream;
}

void fileClose(void* handle) {
    fileBytesFree(&asFile(handle)->bytes);
    delete asFile(handle);
}

int32_t fileRead(void* buffer, int32_t size, void* handle) { return byteRangeRead(&asFile(handle)->range, buffer, size); }
void fileSeek(void* handle, int32_t offset, int32_t origin) { byteRangeSeek(&asFile(handle)->range, offset, origin); }
int32_t fileTell(void* handle) { return byteRangeTell(&asFile(handle)->range); }

}  // namespace

void useFileStream() {
    setStreamCallbacks(fileOpen, fileClose, fileRead, fileSeek, fileTell);
}
