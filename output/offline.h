// Rendering without a device, for the tools and tests: the same ring buffers
// and the same renderBlock as playback, so the PCM of block n here is, bit for
// bit, what playback writes into ring block n mod blockCount on pass
// n / blockCount.
//
//   renderOfflineStart(engine, song);
//   for (...) { const int16_t* pcm = renderOfflineBlock(engine); /* renderOfflineBlockFrames(engine) frames */ }
//   playStop(engine);
//
// And the sequencer alone, for the tools that must find where a pass through
// the song ends or must advance without sound: the same ticks at the same
// frames as the renderer, with renderedFrames and timeMs counted alike, but
// nothing mixed and no buffers. The voices are then not where playback would
// have them: no sound follows such a pass without a new start.
//
//   sequenceOfflineStart(engine, song);
//   while (...) sequenceOfflineFrames(&engine->sequencer, frames);
#pragma once

#include <cstdint>

#include "module/song.h"
#include "sequencer/sequencer.h"

struct Engine;  // engine/engine.h: the output's record

// Stops any output, resets the song's performance and obtains the buffers;
// opens no device and starts no thread. False for null or when memory is short.
bool renderOfflineStart(Engine* engine, Song* song);

// Renders the next block; its renderOfflineBlockFrames() stereo frames stay
// valid until the next call or playStop. songFrames, when not null, gets
// the frames the song ran in it: fewer once the song has ended, the rest
// being silence.
const int16_t* renderOfflineBlock(Engine* engine, int32_t* songFrames = nullptr);

// Frames in each block renderOfflineBlock gives; known before the start.
int32_t renderOfflineBlockFrames(const Engine* engine);

// How many of the next blocks lie one after another in memory right behind
// the one given last (by renderOfflineBlock or a seek), before the ring comes
// round to its start: a run of them can be written out in one piece, and
// stays valid until the ring comes round.
int32_t renderOfflineBlocksInRun(const Engine* engine);

// Where a seek leaves the offline renderer: in the ring block it rendered,
// the target is frame offset, and the song ran up to songFrames (fewer than
// a block once it has ended; offset too, then, when it ended before).
struct RenderOfflineLanding {
    int32_t block;
    int32_t offset;
    int32_t songFrames;
};

// After renderOfflineStart: puts the song back at its start and runs it to
// its frame frame, with its voices moved as mixing moves them but unheard,
// then renders the block that holds that frame, bit for bit as a render
// from the start. Blocks from renderOfflineBlock follow on.
const int16_t* renderOfflineSeekFrame(Engine* engine, int64_t frame, RenderOfflineLanding* landing);

// The same up to the first frame of the row tick at which the song first
// plays row of order, in its first pass and before capFrames, in one run:
// null, with the song's performance anywhere, when it does not get there.
const int16_t* renderOfflineSeekRow(Engine* engine, int order, int row, int64_t capFrames,
                                    RenderOfflineLanding* landing);

// The seeks above, for a ring with or without PCM: the rendered block's
// floats stay in the mix buffer (ring block landing->block) and, with a PCM
// ring, its PCM beside them. renderOfflineRunToRow returns false where
// renderOfflineSeekRow returns null.
void renderOfflineRunToFrame(Engine* engine, int64_t frame, RenderOfflineLanding* landing);
bool renderOfflineRunToRow(Engine* engine, int order, int row, int64_t capFrames, RenderOfflineLanding* landing);

// Rendering for a caller that takes the frames as it needs them and converts
// them itself, at the song's volume then: the same blocks, bit for bit, in a
// ring of one block kept as floats, with no PCM ring. renderOfflineBlock and
// the seeks render into it (and return null for the PCM they do not make);
// its floats are the ring's mix buffer.
bool renderOneBlockStart(Engine* engine, Song* song);

// Stops any output and resets the song's performance, as renderOfflineStart
// does, but obtains nothing. Does nothing for a null song.
void sequenceOfflineStart(Engine* engine, Song* song);

// Runs the song's ticks that begin within its next frames frames; returns
// the frames it ran, fewer when it ended.
int32_t sequenceOfflineFrames(Sequencer* sequencer, int32_t frames);

// The frames of one pass through song at the engine's rate: to its end, or
// to the row tick at which it first comes back to an order it has played,
// at most capFrames (a pass may never end). Found by running the sequencer
// alone, on a copy of the song's record, with its samples' finetunes (which
// effect E5x rewrites) put back after: the song stays as it was, and may
// be played or rendered at once. Stops any output of the engine first, and
// leaves it stopped.
int64_t sequenceOfflinePassFrames(Engine* engine, const Song* song, int64_t capFrames);

// The first frame of the row tick at which the song first plays row of
// order, in its first pass and before capFrames; rowNotReached when it does
// not. Resets the song's performance and runs the sequencer alone to find
// it: the caller stops output that plays the song first; buffers that
// renderOfflineStart obtained stay.
int64_t sequenceOfflineFindRow(Engine* engine, Song* song, int order, int row, int64_t capFrames);
