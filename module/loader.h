// Loading an XM module into a Song, and releasing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/load_failure.h"
#include "module/song.h"
// What a load gives is released by songRelease, or by songFree once it played.
#include "module/song_release.h"
#include "module/stream.h"

// The player's own load: the named module through the stream functions it
// registered (module/stream.h). Null on any failure, with nothing left allocated.
Song* songLoad(const char* name, SampleLoadHook hook);

// The loads of the library and the tools, which register nothing: from bytes
// in memory (needed only during the call), or from the file at path, read
// whole first, so that a file that cannot be opened or read (cannotOpen,
// cannotRead, with errno) is told apart from one that is not a module.
// failure may be null; on success it says none.
Song* songLoadBytes(const uint8_t* data, size_t size, SampleLoadHook hook, SongLoadFailure* failure);
Song* songLoadFile(const char* path, SampleLoadHook hook, SongLoadFailure* failure);
// What each of them ends in: from a stream open already, which stays open
// (the library's callers may hand over their own).
Song* songLoadFrom(StreamFile* file, SampleLoadHook hook, SongLoadFailure* failure);
