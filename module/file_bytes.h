// A whole file read into memory: how the library and the tools take a module
// file, so that a file that cannot be opened or read is told apart from one
// that does not load.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/load_failure.h"

struct FileBytes {
    uint8_t* data;  // malloc'd, freed by fileBytesFree; may be null when size is 0
    size_t size;    // bytes
};

// Reads all of the file at path into *bytes. False on failure, with nothing
// allocated and *failure saying why: cannotOpen or cannotRead with errno's
// value in systemError, or outOfMemory.
bool fileBytesRead(const char* path, FileBytes* bytes, SongLoadFailure* failure);

void fileBytesFree(FileBytes* bytes);
