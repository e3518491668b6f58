// A stream over bytes held in memory, for tests and the fuzz target.
//
//   useMemoryStream(bytes);              // registers the five stream functions
//   Song* song = songLoad("any", hook);  // every open reads a copy of those bytes
//
// or in one step:
//
//   Song* song = loadSongFromBytes(writeXm(module));   // null when the load fails
//   SongPtr owned(loadSongFromBytes(bytes));           // released by songFree
//
// Each open stream is a ByteRange over those bytes: reads return fewer bytes at
// the end (down to 0); seeks take origins 0, 1 and 2 and clamp the position to 0..size.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "module/loader.h"
#include "module/song_free.h"
#include "tests/support/test_engine.h"

// Registers the memory stream with setStreamCallbacks. Each later open, whatever
// its name, gets its own position over the bytes given last.
void useMemoryStream(std::vector<uint8_t> bytes);

// useMemoryStream(bytes), then songLoad. Null when the module does not load.
Song* loadSongFromBytes(const std::vector<uint8_t>& bytes, SampleLoadHook hook = nullptr);

// Number of memory streams opened and not yet closed (0 after every load).
int openMemoryStreams();

struct SongFreer {
    void operator()(Song* song) const { songFree(testEngine(), song); }
};
using SongPtr = std::unique_ptr<Song, SongFreer>;
