#include "tools/support/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "module/stream.h"

namespace {

// The loader reads packed pattern cells a byte at a time; each such read is
// served from this buffer instead of a call into the C library.
constexpr size_t readBufferBytes = 64 * 1024;

struct FileStream {
    std::FILE* file;
    int64_t size;         // bytes, measured at open; positions stay within 0..size
    int64_t position;     // where the next read starts
    int64_t bufferStart;  // file offset of buffer[0]
    size_t buffered;      // valid bytes in buffer
    uint8_t buffer[readBufferBytes];
};

int lastError = 0;
bool openFailed = false;

int64_t fileSize(std::FILE* file) {
    if (std::fseek(file, 0, SEEK_END) != 0) return 0;
    const long end = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    return std::max(end, 0L);
}

void* fileOpen(const char* name) {
    lastError = 0;
    openFailed = false;
    std::FILE* file = std::fopen(name, "rb");
    if (!file) {
        lastError = errno;
        openFailed = true;
        return nullptr;
    }
    auto* stream = new FileStream;
    stream->file = file;
    stream->size = fileSize(file);
    stream->position = 0;
    stream->bufferStart = 0;
    stream->buffered = 0;
    return stream;
}

void fileClose(void* handle) {
    auto* stream = static_cast<FileStream*>(handle);
    std::fclose(stream->file);
    delete stream;
}

// Reads straight from the file at the stream's position; a short count at
// the end of the file, or after an error, which is remembered.
size_t readFile(FileStream* stream, void* to, size_t size) {
    if (std::fseek(stream->file, static_cast<long>(stream->position), SEEK_SET) != 0) {
        lastError = errno;
        return 0;
    }
    const size_t got = std::fread(to, 1, size, stream->file);
    if (got < size && std::ferror(stream->file)) {
        lastError = errno;
        std::clearerr(stream->file);
    }
    return got;
}

int32_t fileRead(void* buffer, int32_t size, void* handle) {
    auto* stream = static_cast<FileStream*>(handle);
    if (size <= 0) return 0;
    auto* to = static_cast<uint8_t*>(buffer);
    const auto wanted = static_cast<size_t>(size);
    const int64_t offset = stream->position - stream->bufferStart;
    if (offset < 0 || static_cast<size_t>(offset) + wanted > stream->buffered) {
        if (wanted >= readBufferBytes) {
            const size_t got = readFile(stream, to, wanted);
            stream->position += static_cast<int64_t>(got);
            return static_cast<int32_t>(got);
        }
        stream->bufferStart = stream->position;
        stream->buffered = readFile(stream, stream->buffer, readBufferBytes);
    }
    const size_t from = static_cast<size_t>(stream->position - stream->bufferStart);
    const size_t got = std::min(wanted, stream->buffered - from);
    std::memcpy(to, stream->buffer + from, got);
    stream->position += static_cast<int64_t>(got);
    return static_cast<int32_t>(got);
}

void fileSeek(void* handle, int32_t offset, int32_t origin) {
    auto* stream = static_cast<FileStream*>(handle);
    int64_t base = 0;
    if (origin == streamFromCurrent) base = stream->position;
    if (origin == streamFromEnd) base = stream->size;
    stream->position = std::clamp<int64_t>(base + offset, 0, stream->size);
}

int32_t fileTell(void* handle) {
    return static_cast<int32_t>(static_cast<FileStream*>(handle)->position);
}

}  // namespace

void useFileStream() {
    setStreamCallbacks(fileOpen, fileClose, fileRead, fileSeek, fileTell);
}

int fileStreamError() {
    return lastError;
}

bool fileStreamOpenFailed() {
    return openFailed;
}
