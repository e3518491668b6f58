#include "output/offline.h"

#include "engine/engine.h"
#include "output/channel_records.h"
#include "output/play.h"
#include "output/play_state.h"
#include "output/render.h"
#include "output/ring.h"
#include "output/settings.h"

namespace {

// The buffers of a ring shaped as the engine says: the PCM only when the
// frames are converted as they are rendered.
bool startRing(Engine* engine, Song* song) {
    if (!song) return false;
    playStop(engine);
    playResetState(engine, song);
    if (ringAllocateBlockInfo(engine) && channelRecordsAllocate(engine) &&
        (engine->ringOneBlock || ringAllocatePcm(engine)) && ringAllocateMix(engine))
        return true;
    playStop(engine);
    return false;
}

}  // namespace

bool renderOfflineStart(Engine* engine, Song* song) {
    engine->ringOneBlock = false;
    return startRing(engine, song);
}

bool renderOneBlockStart(Engine* engine, Song* song) {
    engine->ringOneBlock = true;
    return startRing(engine, song);
}

const MixFrame* renderOneBlockFrames(const Engine* engine) { return engine->mixBuffer; }

namespace {

const int16_t* blockPcm(const Engine* engine, int32_t block) {
    if (!engine->pcmBuffer) return nullptr;
    return engine->pcmBuffer + static_cast<ptrdiff_t>(block) * engine->blockFrames * pcmChannels;
}

// Renders the ring's next block from offset on; its PCM (null without a PCM
// ring), and in songFrames (when not null) how far into it the song ran.
const int16_t* renderNextBlockFrom(Engine* engine, int32_t offset, int32_t* songFrames) {
    const int16_t* pcm = blockPcm(engine, engine->fillBlock);
    const int32_t frames = renderBlockFrom(engine, offset);
    if (songFrames) *songFrames = frames;
    return pcm;
}

// The song back at its start, the buffers kept, for a seek's run.
void restartPerformance(Engine* engine) {
    playResetState(engine, engine->song);
    engine->fillBlock = 0;
}

}  // namespace

const int16_t* renderOfflineBlock(Engine* engine, int32_t* songFrames) {
    return renderNextBlockFrom(engine, 0, songFrames);
}

int32_t renderOfflineBlockFrames(const Engine* engine) { return blockFramesAt(engine->mixRate); }

// fillBlock 0: the block given last was the ring's last.
int32_t renderOfflineBlocksInRun(const Engine* engine) {
    return engine->fillBlock == 0 ? 0 : ringBlockCount(engine) - engine->fillBlock;
}

void sequenceOfflineStart(Engine* engine, Song* song) {
    if (!song) return;
    playStop(engine);
    playResetState(engine, song);
}

int32_t sequenceOfflineFrames(Engine* engine, int32_t frames) { return advanceSong(engine, nullptr, frames, nullptr); }

int64_t sequenceOfflineFindRow(Engine* engine, Song* song, int order, int row, int64_t capFrames) {
    playResetState(engine, song);
    return advanceToRow(engine, order, row, capFrames, nullptr);
}

void renderOfflineRunToFrame(Engine* engine, int64_t frame, RenderOfflineLanding* landing) {
    restartPerformance(engine);
    advanceUnheard(engine, frame);
    const Song* song = engine->song;
    landing->block = engine->fillBlock;
    landing->offset = static_cast<int32_t>(song->ended ? 0 : frame - song->renderedFrames);
    renderNextBlockFrom(engine, 0, &landing->songFrames);
}

bool renderOfflineRunToRow(Engine* engine, int order, int row, int64_t capFrames, RenderOfflineLanding* landing) {
    restartPerformance(engine);
    const int64_t frame = advanceToRow(engine, order, row, capFrames, mixVoicesUnheard);
    if (frame == rowNotReached) return false;
    landing->block = engine->fillBlock;
    landing->offset = static_cast<int32_t>(frame % engine->blockFrames);
    renderNextBlockFrom(engine, landing->offset, &landing->songFrames);
    return true;
}

const int16_t* renderOfflineSeekFrame(Engine* engine, int64_t frame, RenderOfflineLanding* landing) {
    renderOfflineRunToFrame(engine, frame, landing);
    return blockPcm(engine, landing->block);
}

const int16_t* renderOfflineSeekRow(Engine* engine, int order, int row, int64_t capFrames,
                                    RenderOfflineLanding* landing) {
    if (!renderOfflineRunToRow(engine, order, row, capFrames, landing)) return nullptr;
    return blockPcm(engine, landing->block);
}
