// Rendering: the tick loop that runs the song and mixes the spans between
// its ticks, one ring block at a time, and the thread that keeps the ring
// full behind the device's play position.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"
#include "sequencer/sequencer.h"

struct Engine;  // engine/engine.h: the output's record

constexpr uint32_t renderPollMilliseconds = 5;  // the render thread's pause between looks at the device

// Mixes count frames of the mixer's voices into frames: mixVoices, or
// mixVoicesUnheard to move the voices on as mixing would (frames null).
using SpanMix = void (*)(Mixer* mixer, MixFrame* frames, int count);

// Runs the song's next tick and loads its length into tickSamplesLeft;
// false when the tick ended the song, and none of its frames are to run.
bool startTick(Sequencer* sequencer);
// The tick loop: runs every tick that begins within the song's next frames
// frames, each when its first frame comes, and counts the frames into the
// song's time. Mixes the spans between ticks into destination, which must
// be zeroed (or null for mixVoicesUnheard), with mix, or nothing when mix is
// null: the tick lengths depend on nothing the mixer does. Returns the
// frames the song ran: fewer than frames when it ended (songPassTick), 0
// from then on.
int32_t advanceSong(Sequencer* sequencer, MixFrame* destination, int32_t frames, SpanMix mix);
// Renders the ring's next block, the song's frames from offset on (the
// frames before it silent), with the channels' mutes and volumes asked for
// now, at the song's volume into the PCM ring when there is one (else the
// float block stays for the caller to convert): returns offset plus the
// frames the song ran, fewer than a block when it ended.
int32_t renderBlockFrom(Engine* engine, int32_t offset);
int32_t renderBlock(Engine* engine);
// Runs the song, from a start, through the whole blocks of blockFrames
// before the one that holds frame, with its voices moved as mixing would
// move them but nothing mixed: the next block rendered is then, bit for
// bit, the one a render from the start gives there.
void advanceUnheard(Sequencer* sequencer, int32_t blockFrames, int64_t frame);

constexpr int64_t rowNotReached = -1;

// Runs the song, from a start, up to the row tick at which it first plays
// row of order in its first pass, and runs that tick: returns the tick's
// first frame, or rowNotReached when the song does not get there before
// capFrames. The spans between ticks go to mix (null: nothing, the
// sequencer alone) cut at every end of a tick and at each end of a block of
// blockFrames where a cut can matter, so with mixVoicesUnheard a
// renderBlockFrom of the rest of the block follows on, bit for bit, as a
// render from the start.
int64_t advanceToRow(Sequencer* sequencer, int32_t blockFrames, int order, int row, int64_t capFrames,
                     SpanMix mix);

// The render thread's body; its argument is the engine.
int renderThread(void* engine);
// True while the render thread is inside a block (songFree waits on it).
bool renderIsBusy(const Engine* engine);
