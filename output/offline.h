// Rendering without a device, for the tools and tests: the same ring buffers
// and the same renderBlock as playback, so the PCM of block n here is, bit for
// bit, what playback writes into ring block n mod blockCount on pass
// n / blockCount.
//
//   renderOfflineStart(song);
//   for (...) { const int16_t* pcm = renderOfflineBlock(); /* blockFrames frames */ }
//   playStop(song);
#pragma once

#include <cstdint>

#include "module/song.h"

// Stops any output, resets the song's performance and obtains the buffers;
// opens no device and starts no thread. False for null or when memory is short.
bool renderOfflineStart(Song* song);

// Renders the next block; its blockFrames stereo frames stay valid until the
// next call or playStop.
const int16_t* renderOfflineBlock();
