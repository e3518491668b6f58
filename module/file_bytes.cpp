/*
 * Loads a file into one heap buffer without asking for its size, growing the buffer and reading
 * until fread gives nothing. Failures go through failRead, which frees the buffer and records the
 * cause, so the caller has memory to release only after success.
 */
#include "module/file_bytes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

// Read at a time; the buffer grows by this much whenever it is full.
constexpr size_t readChunkBytes = 64 * 1024;

// systemError is passed by value, so errno is captured before the free below could change it.
bool failRead(FileBytes* bytes, SongLoadFailure* failure, SongLoadProblem problem, int systemError) {
    fileBytesFree(bytes);
    *failure = {problem, nullptr, systemError};
    return false;
}

}  // namespace

bool fileBytesRead(const char* path, FileBytes* bytes, SongLoadFailure* failure) {
    *bytes = {nullptr, 0};
    std::FILE* file = std::fopen(path, "rb");
    if (!file) return failRead(bytes, failure, SongLoadProblem::cannotOpen, errno);
    size_t capacity = 0;
    bool ok = true;
    for (;;) {
        if (bytes->size == capacity) {
            // The result goes to a separate pointer because a failed realloc leaves the old block
            // allocated, and failRead must still free it through bytes->data.
            auto* grown = static_cast<uint8_t*>(std::realloc(bytes->data, capacity + readChunkBytes));
            if (!grown) {
                ok = failRead(bytes, failure, SongLoadProblem::outOfMemory, 0);
                break;
            }
            bytes->data = grown;
            capacity += readChunkBytes;
        }
        const size_t got = std::fread(bytes->data + bytes->size, 1, capacity - bytes->size, file);
        bytes->size += got;
        // A short read does not end the loop, only one of 0 bytes. A file of exactly 65536 bytes
        // therefore grows the buffer once more before its end is seen.
        if (got > 0) continue;
        if (std::ferror(file)) ok = failRead(bytes, failure, SongLoadProblem::cannotRead, errno);
        break;
    }
    std::fclose(file);
    return ok;
}

void fileBytesFree(FileBytes* bytes) {
    std::free(bytes->data);
    *bytes = {nullptr, 0};
}
