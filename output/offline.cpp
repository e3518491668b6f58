#include "output/offline.h"

#include "engine/engine.h"
#include "output/channel_records.h"
#include "output/play.h"
#include "output/play_state.h"
#include "output/render.h"
#include "output/ring.h"
#include "output/settings.h"

bool renderOfflineStart(Engine* engine, Song* song) {
    if (!song) return false;
    playStop(engine);
    playResetState(engine, song);
    Ring* ring = &engine->ring;
    if (ringAllocateBlockInfo(ring) && channelRecordsAllocate(&engine->channelRecords, ringBlockCount(ring)) &&
        ringAllocatePcm(ring) && ringAllocateMix(ring))
        return true;
    playStop(engine);
    return false;
}

namespace {

// Renders the ring's next block from offset on; its PCM, and in songFrames
// (when not null) how far into it the song ran.
const int16_t* renderNextBlockFrom(Engine* engine, int32_t offset, int32_t* songFrames) {
    const int16_t* pcm = engine->ring.pcmBuffer +
                         static_cast<ptrdiff_t>(engine->ring.fillBlock) * engine->ring.blockFrames * pcmChannels;
    const int32_t frames = renderBlockFrom(engine, offset);
    if (songFrames) *songFrames = frames;
    return pcm;
}

// The song back at its start, the buffers kept, for a seek's run.
void restartPerformance(Engine* engine) {
    playResetState(engine, engine->sequencer.song);
    engine->ring.fillBlock = 0;
}

}  // namespace

const int16_t* renderOfflineBlock(Engine* engine, int32_t* songFrames) {
    return renderNextBlockFrom(engine, 0, songFrames);
}

int32_t renderOfflineBlockFrames(const Engine* engine) { return blockFramesAt(engine->sequencer.mixer.mixRate); }

// fillBlock 0: the block given last was the ring's last.
int32_t renderOfflineBlocksInRun(const Engine* engine) {
    return engine->ring.fillBlock == 0 ? 0 : ringBlockCount(&engine->ring) - engine->ring.fillBlock;
}

void sequenceOfflineStart(Engine* engine, Song* song) {
    if (!song) return;
    playStop(engine);
    playResetState(engine, song);
}

int32_t sequenceOfflineFrames(Sequencer* sequencer, int32_t frames) {
    return advanceSong(sequencer, nullptr, frames, nullptr);
}

int64_t sequenceOfflineFindRow(Engine* engine, Song* song, int order, int row, int64_t capFrames) {
    playResetState(engine, song);
    return advanceToRow(&engine->sequencer, engine->ring.blockFrames, order, row, capFrames, nullptr);
}

const int16_t* renderOfflineSeekFrame(Engine* engine, int64_t frame, RenderOfflineLanding* landing) {
    restartPerformance(engine);
    advanceUnheard(&engine->sequencer, engine->ring.blockFrames, frame);
    const Song* song = engine->sequencer.song;
    landing->offset = static_cast<int32_t>(song->ended ? 0 : frame - song->renderedFrames);
    return renderOfflineBlock(engine, &landing->songFrames);
}

const int16_t* renderOfflineSeekRow(Engine* engine, int order, int row, int64_t capFrames,
                                    RenderOfflineLanding* landing) {
    restartPerformance(engine);
    const int64_t frame =
        advanceToRow(&engine->sequencer, engine->ring.blockFrames, order, row, capFrames, mixVoicesUnheard);
    if (frame == rowNotReached) return nullptr;
    landing->offset = static_cast<int32_t>(frame % engine->ring.blockFrames);
    return renderNextBlockFrom(engine, landing->offset, &landing->songFrames);
}
