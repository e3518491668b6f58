#include "tools/support/file_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "module/stream.h"

namespace {

struct FileStream {
    std::FILE* file;
    int64_t size;  // bytes, measured at open; positions stay within 0..size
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
    return new FileStream{file, fileSize(file)};
}

void fileClose(void* handle) {
    auto* stream = static_cast<FileStream*>(handle);
    std::fclose(stream->file);
    delete stream;
}

int32_t fileRead(void* buffer, int32_t size, void* handle) {
    auto* stream = static_cast<FileStream*>(handle);
    if (size <= 0) return 0;
    const size_t got = std::fread(buffer, 1, static_cast<size_t>(size), stream->file);
    if (got < static_cast<size_t>(size) && std::ferror(stream->file)) {
        lastError = errno;
        std::clearerr(stream->file);
    }
    return static_cast<int32_t>(got);
}

void fileSeek(void* handle, int32_t offset, int32_t origin) {
    auto* stream = static_cast<FileStream*>(handle);
    int64_t base = 0;
    if (origin == streamFromCurrent) base = std::ftell(stream->file);
    if (origin == streamFromEnd) base = stream->size;
    const int64_t position = std::clamp<int64_t>(base + offset, 0, stream->size);
    std::fseek(stream->file, static_cast<long>(position), SEEK_SET);
}

int32_t fileTell(void* handle) {
    return static_cast<int32_t>(std::ftell(static_cast<FileStream*>(handle)->file));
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
