#include "output/render_cursor.h"

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "output/offline.h"
#include "output/play.h"
#include "output/ring.h"

namespace {

constexpr int64_t millisecondsPerSecond = 1000;

void publishPosition(RenderCursor& cursor, const Sequencer& sequencer) {
    const Song* song = sequencer.song;
    cursor.order.store(song->order, std::memory_order_relaxed);
    cursor.row.store(song->row, std::memory_order_relaxed);
    cursor.ended.store(song->ended && cursor.blockUsed == cursor.blockSongFrames, std::memory_order_relaxed);
    const int64_t timeMs = cursor.renderedFrames * millisecondsPerSecond / sequencer.mixer.mixRate;
    cursor.timeMs.store(static_cast<int32_t>(timeMs), std::memory_order_release);
}

// Takes the next frames of the offline performance, count at most what the
// current block has left (a new block is rendered when it has none); none
// once the song has ended.
const int16_t* takeFrames(Engine* engine, int32_t* count) {
    RenderCursor& cursor = engine->cursor;
    if (!cursor.block || cursor.blockUsed == engine->ring.blockFrames) {
        cursor.block = renderOfflineBlock(engine, &cursor.blockSongFrames);
        cursor.blockUsed = 0;
    }
    *count = std::min(*count, cursor.blockSongFrames - cursor.blockUsed);
    const int16_t* frames = cursor.block + static_cast<ptrdiff_t>(cursor.blockUsed) * pcmChannels;
    cursor.blockUsed += *count;
    return frames;
}

// After a seek: the caller has the frames of the block from the landing's offset on.
void land(Engine* engine, const int16_t* block, const RenderOfflineLanding& landing) {
    RenderCursor& cursor = engine->cursor;
    cursor.block = block;
    cursor.blockSongFrames = landing.songFrames;
    cursor.blockUsed = std::min(landing.offset, landing.songFrames);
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
    return static_cast<int64_t>(getTimeMs(engine)) * engine->sequencer.mixer.mixRate / millisecondsPerSecond;
}

}  // namespace

bool renderCursorStart(Engine* engine, Song* song) {
    if (!renderOfflineStart(engine, song)) return false;
    RenderCursor& cursor = engine->cursor;
    cursor.block = nullptr;
    cursor.blockSongFrames = 0;
    cursor.blockUsed = 0;
    cursor.renderedFrames = 0;
    publishPosition(cursor, engine->sequencer);
    return true;
}

int32_t renderCursorTake(Engine* engine, int16_t* buffer, int32_t frames) {
    int32_t done = 0;
    while (done < frames) {
        int32_t count = frames - done;
        const int16_t* source = takeFrames(engine, &count);
        if (count == 0) break;  // the song has ended
        std::memcpy(buffer + static_cast<ptrdiff_t>(done) * pcmChannels, source,
                    static_cast<size_t>(count) * pcmChannels * sizeof(int16_t));
        done += count;
    }
    engine->cursor.renderedFrames += done;
    publishPosition(engine->cursor, engine->sequencer);
    return done;
}

void renderCursorClear(RenderCursor* cursor) { cursor->block = nullptr; }

RenderPosition renderCursorPosition(const RenderCursor* renderCursor) {
    const RenderCursor& cursor = *renderCursor;
    RenderPosition position{};
    position.timeMs = cursor.timeMs.load(std::memory_order_acquire);
    position.order = cursor.order.load(std::memory_order_relaxed);
    position.row = cursor.row.load(std::memory_order_relaxed);
    position.ended = cursor.ended.load(std::memory_order_relaxed);
    return position;
}

SeekOutcome seekRendering(Engine* engine, int64_t frame) {
    RenderOfflineLanding landing{};
    const int16_t* block = renderOfflineSeekFrame(engine, frame, &landing);
    land(engine, block, landing);
    return SeekOutcome::done;
}

SeekOutcome seekRenderingToRow(Engine* engine, int order, int row) {
    const int64_t here = engine->cursor.renderedFrames;
    RenderOfflineLanding landing{};
    // Found and reached in one run.
    if (const int16_t* block = renderOfflineSeekRow(engine, order, row, rowCapFrames(engine), &landing)) {
        land(engine, block, landing);
        return SeekOutcome::done;
    }
    seekRendering(engine, here);
    return SeekOutcome::unreached;
}

SeekOutcome seekPlaying(Engine* engine, int64_t frame) {
    return playStartAt(engine, engine->sequencer.song, frame) ? SeekOutcome::done : startFailureOutcome(engine);
}

SeekOutcome seekPlayingToRow(Engine* engine, int order, int row) {
    Song* song = engine->sequencer.song;
    const int64_t here = playingFrame(engine);
    if (playStartAtRow(engine, song, order, row, rowCapFrames(engine))) return SeekOutcome::done;
    if (playStartFailureKind(engine) != PlayStartFailure::unreached) return startFailureOutcome(engine);
    return playStartAt(engine, song, here) ? SeekOutcome::unreached : startFailureOutcome(engine);
}
