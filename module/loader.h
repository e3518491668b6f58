// Loading an XM module into a Song, and releasing it.
#pragma once

#include "module/song.h"
#include "module/stream.h"

// Loads the named module through the registered stream functions.
// Null on any failure, with nothing left allocated.
Song* songLoad(const char* name, SampleLoadHook hook);

// Why a load failed, for a message to the user.
enum class SongLoadProblem { none, cannotOpen, notXm, beyondLimits, outOfMemory };
struct SongLoadFailure {
    SongLoadProblem problem;
    const char* limit;  // beyondLimits: which limit, in words ("more than 32 channels"); null otherwise
};
// songLoad that also tells why it failed; failure may be null.
Song* songLoadExplained(const char* name, SampleLoadHook hook, SongLoadFailure* failure);

// Fills a zero-filled Song (but for its sampleLoadHook) from an open stream.
// False on failure, leaving what it built attached to the Song.
bool songParse(Song* song, StreamFile* file);

// Waits until no block is being rendered, stops output, then releases the
// song and all it owns.
// False for null.
bool songFree(Song* song);

// Releases a song that is neither playing nor rendering, leaving output
// alone: a song loaded beside the one that plays. Nothing for null.
void songRelease(Song* song);
