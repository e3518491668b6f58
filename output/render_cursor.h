// A song rendered for a caller that asks for frames as it needs them, and
// moved to another place in it: the render cursor over the offline renderer's
// one-block ring (output/offline.h), which keeps no more than a block of
// floats, and the seeks, whether the song renders or plays.
#pragma once

#include <atomic>
#include <cstdint>

#include "module/song.h"

struct Engine;  // engine/engine.h: the output's record, which holds the cursor

struct RenderCursor {
    bool haveBlock;           // the one block holds frames rendered for the caller
    int32_t blockSongFrames;  // the frames of it the song ran
    int32_t blockUsed;        // of those, the frames the caller has had
    int64_t renderedFrames;   // the song's frame the caller has next, from its start
    // Where the frames given last are in the song, for queries on any
    // thread: timeMs is stored last (release) and loaded first (acquire).
    std::atomic<bool> ended;
    std::atomic<int32_t> order;
    std::atomic<int32_t> row;
    std::atomic<int32_t> speed;
    std::atomic<int32_t> bpm;
    std::atomic<int32_t> loops;
    std::atomic<int32_t> timeMs;
};

struct RenderPosition {
    int order;
    int row;
    int32_t timeMs;
    bool ended;     // the song has ended and the caller has had all of it
    int speed;      // ticks per row
    int bpm;
    int32_t loops;  // passes through the song ended since the start
};

// Starts rendering song on the engine, at the engine's rate, with the cursor
// at its start; false for null or when memory is short.
bool renderCursorStart(Engine* engine, Song* song);
// Copies the song's next frames (at most frames of them, stereo) into
// buffer; fewer once the song has ended, 0 from then on.
int32_t renderCursorTake(Engine* engine, int16_t* buffer, int32_t frames);
// Forgets the block given last; after a stop, before another start.
void renderCursorClear(RenderCursor* cursor);
// Any thread.
RenderPosition renderCursorPosition(const RenderCursor* cursor);

enum class SeekOutcome { done, unreached, noDevice, outOfMemory };

// How far into a song a seek to a row looks for it, in seconds of the song.
constexpr int64_t seekRowCapSeconds = 30 * 60;

// The song rendering on the engine, moved to its frame frame, or to the
// first frame of the row tick at which it first plays row of order in its
// first pass (within seekRowCapSeconds): the next frames taken follow on
// from there, as a render from the start gives them. A row not reached
// leaves the song where it was: unreached.
SeekOutcome seekRendering(Engine* engine, int64_t frame);
SeekOutcome seekRenderingToRow(Engine* engine, int order, int row);

// The same for the song playing on the engine, from the start of the block
// that holds the target: the device goes on playing and the ring is
// refilled from the new place (output/play.h). A device lost meanwhile is
// opened afresh there; noDevice or outOfMemory then leave nothing playing.
SeekOutcome seekPlaying(Engine* engine, int64_t frame);
SeekOutcome seekPlayingToRow(Engine* engine, int order, int row);
