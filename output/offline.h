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
// valid until the next call or playStop. songFrames, when not null, gets
// the frames the song ran in it: fewer once the song has ended, the rest
// being silence.
const int16_t* renderOfflineBlock(int32_t* songFrames = nullptr);

// Frames in each block renderOfflineBlock gives; known before the start.
int32_t renderOfflineBlockFrames();

// Puts the song, after renderOfflineStart, back at its start and runs it to
// the block that holds frame: the next renderOfflineBlock gives that block,
// the same bits as a render from the start.
void renderOfflineSeek(Song* song, int64_t frame);

// Stops any output and resets the song's performance, as renderOfflineStart
// does, but obtains nothing. Does nothing for null.
void sequenceOfflineStart(Song* song);

// Runs the song's ticks that begin within its next frames frames; returns
// the frames it ran, fewer when it ended.
int32_t sequenceOfflineFrames(Song* song, int32_t frames);

constexpr int64_t rowNotReached = -1;

// The first frame of the row tick at which the song first plays row of
// order, in its first pass and before capFrames; rowNotReached when it does
// not. Resets the song's performance and runs the sequencer alone to find
// it: the caller stops output that plays the song first; buffers that
// renderOfflineStart obtained stay, for a renderOfflineSeek to follow.
int64_t sequenceOfflineFindRow(Song* song, int order, int row, int64_t capFrames);
