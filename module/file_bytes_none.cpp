// A page has no files: the WebAssembly build loads songs from memory only,
// and a load by path fails to open. Taking the place of module/file_bytes.cpp
// keeps the C library's file functions, and the start-up code they bring,
// out of the module.
#include "module/file_bytes.h"

#include <cerrno>
#include <cstdlib>

bool fileBytesRead(const char*, FileBytes* bytes, SongLoadFailure* failure) {
    *bytes = {nullptr, 0};
    *failure = {SongLoadProblem::cannotOpen, nullptr, ENOENT};
    return false;
}

void fileBytesFree(FileBytes* bytes) {
    std::free(bytes->data);
    *bytes = {nullptr, 0};
}
