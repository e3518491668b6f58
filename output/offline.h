// Rendering without a device, for the tools and tests: the same ring buffers
// and the same renderBlock as playback, so the PCM of block n here is, bit for
// bit, what playback writes into ring block n mod blockCount on pass
// n / blockCount.
//
//   renderOfflineStart(song);
//   for (...) { const int16_t* pcm = renderOfflineBlock(); /* renderOfflineBlockFrames() frames */ }
//   playStop(song);
//
// And the sequencer alone, for the tools that must find where a pass through
// the song ends or must advance without sound: the same ticks at the same
// frames as the renderer, with renderedFrames and timeMs counted alike, but
// nothing mixed and no buffers. The voices are then not where playback would
// have them: no sound follows such a pass without a new start.
//
//   sequenceOfflineStart(song);
//   while (...) sequenceOfflineFrames(song, frames);
#pragma once

#include <cstdint>

#include "module/song.h"

// Stops any output, resets the song's performance and obtains the buffers;
// opens no device and starts no thread. False for null or when memory is short.
bool renderOfflineStart(Song* song);

// Renders the next block; its renderOfflineBlockFrames() stereo frames stay
// valid until the next call or playStop.
const int16_t* renderOfflineBlock();

// Frames in each block renderOfflineBlock gives; known before the start.
int32_t renderOfflineBlockFrames();

// Stops any output and resets the song's performance, as renderOfflineStart
// does, but obtains nothing. Does nothing for null.
void sequenceOfflineStart(Song* song);

// Runs the song's ticks that begin within its next frames frames.
void sequenceOfflineFrames(Song* song, int32_t frames);
