/*
 * Hands a song's frames to a caller in whatever amounts it asks for, and moves a rendering or
 * playing song to another place. A take drains the ring's single float block, renders the next
 * when that is used up, and converts what it took to PCM. The cursor counts the frames handed
 * over, which trail the sequencer by the unused rest of the block, then publishes a position for
 * other threads. Seeks while rendering land inside a freshly rendered block; seeks while playing
 * move the running output first and fall back to a new start.
 */
#include "output/render_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "output/gain.h"
#include "output/offline.h"
#include "output/pcm.h"
#include "output/play.h"
#include "output/ring.h"

namespace {

constexpr int64_t millisecondsPerSecond = 1000;

void publishPosition(RenderCursor& cursor, const Sequencer& sequencer) {
    const Song* song = sequencer.song;
    cursor.order.store(song->order, std::memory_order_relaxed);
    cursor.row.store(song->row, std::memory_order_relaxed);
    cursor.speed.store(song->speed, std::memory_order_relaxed);
    cursor.bpm.store(song->bpm, std::memory_order_relaxed);
    cursor.loops.store(song->passesEnded, std::memory_order_relaxed);
    // The song is marked ended as soon as its last block is rendered, so the caller must also have
    // used up that block's frames.
    cursor.ended.store(song->ended && cursor.blockUsed == cursor.blockSongFrames, std::memory_order_relaxed);
    const int64_t timeMs = cursor.renderedFrames * millisecondsPerSecond / sequencer.mixer.mixRate;
    cursor.timeMs.store(static_cast<int32_t>(timeMs), std::memory_order_release);
}

// Takes the next frames of the performance, count at most what the current
// block has left (a new block is rendered when it has none); none once the
// song has ended.
MixFrame* takeFrames(Engine* engine, int32_t* count) {
    RenderCursor& cursor = engine->cursor;
    if (!cursor.haveBlock || cursor.blockUsed == engine->ring.blockFrames) {
        renderOfflineBlock(engine, &cursor.blockSongFrames);
        cursor.haveBlock = true;
        cursor.blockUsed = 0;
    }
    *count = std::min(*count, cursor.blockSongFrames - cursor.blockUsed);
    MixFrame* frames = engine->ring.mixBuffer + cursor.blockUsed;
    cursor.blockUsed += *count;
    return frames;
}

// After a seek: the caller has the frames of the block from the landing's offset on.
void land(Engine* engine, const RenderOfflineLanding& landing) {
    RenderCursor& cursor = engine->cursor;
    cursor.haveBlock = true;
    cursor.blockSongFrames = landing.songFrames;
    // If the song ended before the offset, nothing of the block is left and the next take returns
    // 0.
    cursor.blockUsed = std::min(landing.offset, landing.songFrames);
    // The song's count stands at the block's end, so the unused part comes off: 5120 frames run, a
    // full block of 1024 and offset 200 give 5120 - 824 = 4296.
    cursor.renderedFrames = engine->sequencer.song->renderedFrames - (landing.songFrames - cursor.blockUsed);
    publishPosition(cursor, engine->sequencer);
}

int64_t rowCapFrames(const Engine* engine) { return seekRowCapSeconds * engine->sequencer.mixer.mixRate; }

SeekOutcome startFailureOutcome(const Engine* engine) {
    return playStartFailureKind(engine) == PlayStartFailure::noDevice ? SeekOutcome::noDevice
                                                                      : SeekOutcome::outOfMemory;
}

// The frame of the playing song being heard.
int64_t playingFrame(const Engine* engine) {
    // Widened before multiplying: at 48000 Hz a 32-bit product would overflow after about 44
    // seconds.
    return static_cast<int64_t>(getTimeMs(engine)) * engine->sequencer.mixer.mixRate / millisecondsPerSecond;
}

}  // namespace

bool renderCursorStart(Engine* engine, Song* song) {
    engine->ring.latencyMs = 0;  // the blocks every render has, whatever a play chose
    if (!renderOneBlockStart(engine, song)) return false;
    RenderCursor& cursor = engine->cursor;
    cursor.haveBlock = false;
    cursor.blockSongFrames = 0;
    cursor.blockUsed = 0;
    cursor.renderedFrames = 0;
    publishPosition(cursor, engine->sequencer);
    return true;
}

// The frames become PCM only here, at the volume wanted as they are taken.
int32_t renderCursorTake(Engine* engine, int16_t* buffer, int32_t frames) {
    int32_t done = 0;
    while (done < frames) {
        int32_t count = frames - done;
        MixFrame* source = takeFrames(engine, &count);
        if (count == 0) break;  // the song has ended
        // Works in place on the block, which is sound because each frame is taken once.
        gainApply(&engine->gain, source, count, engine->sequencer.mixer.mixRate);
        convertToPcm16(buffer + static_cast<ptrdiff_t>(done) * pcmChannels, source, count);
        done += count;
    }
    engine->cursor.renderedFrames += done;
    publishPosition(engine->cursor, engine->sequencer);
    return done;
}

void renderCursorClear(RenderCursor* cursor) { cursor->haveBlock = false; }

RenderPosition renderCursorPosition(const RenderCursor* renderCursor) {
    const RenderCursor& cursor = *renderCursor;
    RenderPosition position{};
    // Loaded first: the acquire pairs with the release in publishPosition, so the fields read
    // after it are at least as new as this time.
    position.timeMs = cursor.timeMs.load(std::memory_order_acquire);
    position.order = cursor.order.load(std::memory_order_relaxed);
    position.row = cursor.row.load(std::memory_order_relaxed);
    position.ended = cursor.ended.load(std::memory_order_relaxed);
    position.speed = cursor.speed.load(std::memory_order_relaxed);
    position.bpm = cursor.bpm.load(std::memory_order_relaxed);
    position.loops = cursor.loops.load(std::memory_order_relaxed);
    return position;
}

SeekOutcome seekRendering(Engine* engine, int64_t frame) {
    RenderOfflineLanding landing{};
    renderOfflineRunToFrame(engine, frame, &landing);
    land(engine, landing);
    return SeekOutcome::done;
}

SeekOutcome seekRenderingToRow(Engine* engine, int order, int row) {
    // The caller's place, not the sequencer's, which is already at the block's end; a failed
    // search returns here.
    const int64_t here = engine->cursor.renderedFrames;
    RenderOfflineLanding landing{};
    // Found and reached in one run.
    if (renderOfflineRunToRow(engine, order, row, rowCapFrames(engine), &landing)) {
        land(engine, landing);
        return SeekOutcome::done;
    }
    seekRendering(engine, here);
    return SeekOutcome::unreached;
}

// In place while a device plays; started afresh there when it was lost.
SeekOutcome seekPlaying(Engine* engine, int64_t frame) {
    if (playSeek(engine, frame) == PlaySeekOutcome::done) return SeekOutcome::done;
    return playStartAt(engine, engine->sequencer.song, frame) ? SeekOutcome::done : startFailureOutcome(engine);
}

SeekOutcome seekPlayingToRow(Engine* engine, int order, int row) {
    Song* song = engine->sequencer.song;
    const int64_t here = playingFrame(engine);
    switch (playSeekToRow(engine, order, row, rowCapFrames(engine), here)) {
        case PlaySeekOutcome::done: return SeekOutcome::done;
        case PlaySeekOutcome::unreached: return SeekOutcome::unreached;
        case PlaySeekOutcome::noDevice: break;
    }
    // The device was lost, so the search runs again from a reset. If the row is not reached
    // nothing is left playing, hence the restart at the old place, still reported as unreached.
    if (playStartAtRow(engine, song, order, row, rowCapFrames(engine))) return SeekOutcome::done;
    if (playStartFailureKind(engine) != PlayStartFailure::unreached) return startFailureOutcome(engine);
    return playStartAt(engine, song, here) ? SeekOutcome::unreached : startFailureOutcome(engine);
}
