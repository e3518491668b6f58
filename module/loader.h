// Loading an XM module into a Song, and releasing it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "module/load_failure.h"
#include "module/song.h"
#include "module/stream.h"

// Loads the named module through the registered stream functions.
// Null on any failure, with nothing left allocated.
Song* songLoad(const char* name, SampleLoadHook hook);

// songLoad that also tells why it failed; failure may be null.
Song* songLoadExplained(const char* name, SampleLoadHook hook, SongLoadFailure* failure);

// The one way a module is loaded and its failure explained; each of these ends
// in songLoadFrom. failure may be null; on success it says none.
//   songLoadFrom:  from a stream open already (left open)
//   songLoadBytes: from bytes in memory, needed only during the call
//   songLoadFile:  from the file at path, read whole first, so that a file that
//                  cannot be opened or read (cannotOpen, cannotRead, with errno)
//                  is told apart from one that is not a module
Song* songLoadFrom(StreamFile* file, SampleLoadHook hook, SongLoadFailure* failure);
Song* songLoadBytes(const uint8_t* data, size_t size, SampleLoadHook hook, SongLoadFailure* failure);
Song* songLoadFile(const char* path, SampleLoadHook hook, SongLoadFailure* failure);

// Fills a zero-filled Song (but for its sampleLoadHook) from an open stream.
// False on failure, leaving what it built attached to the Song; failure (if
// not null) then says why.
bool songParse(Song* song, StreamFile* file, SongLoadFailure* failure = nullptr);

// Waits until the engine that plays the song renders no block, stops its
// output, then releases the song and all it owns. False for a null song.
bool songFree(Engine* engine, Song* song);

// Releases a song that is neither playing nor rendering, leaving output
// alone: a song loaded beside the one that plays. Nothing for null.
void songRelease(Song* song);
