#include "output/offline.h"

#include <algorithm>

#include "engine/engine.h"
#include "module/limits.h"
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
    Ring* ring = &engine->ring;
    if (ringAllocateBlockInfo(ring) && channelRecordsAllocate(&engine->channelRecords, ringBlockCount(ring)) &&
        (ring->oneBlock || ringAllocatePcm(ring)) && ringAllocateMix(ring))
        return true;
    playStop(engine);
    return false;
}

}  // namespace

bool renderOfflineStart(Engine* engine, Song* song) {
    engine->ring.oneBlock = false;
    return startRing(engine, song);
}

bool renderOneBlockStart(Engine* engine, Song* song) {
    engine->ring.oneBlock = true;
    return startRing(engine, song);
}

namespace {

const int16_t* blockPcm(const Engine* engine, int32_t block) {
    const Ring& ring = engine->ring;
    if (!ring.pcmBuffer) return nullptr;
    return ring.pcmBuffer + static_cast<ptrdiff_t>(block) * ring.blockFrames * pcmChannels;
}

// Renders the ring's next block from offset on; its PCM (null without a PCM
// ring), and in songFrames (when not null) how far into it the song ran.
const int16_t* renderNextBlockFrom(Engine* engine, int32_t offset, int32_t* songFrames) {
    const int16_t* pcm = blockPcm(engine, engine->ring.fillBlock);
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

namespace {

// Each sample's finetune, by instrument and sample slot.
struct SampleFinetunes {
    int8_t finetune[maxInstrumentCount][maxSamplesPerInstrument];
};

void finetunesKeep(const Song* song, SampleFinetunes* kept) {
    for (int i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        for (int s = 0; s < instrument.sampleCount; ++s) kept->finetune[i][s] = instrument.samples[s]->finetune;
    }
}

void finetunesRestore(const Song* song, const SampleFinetunes& kept) {
    for (int i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        for (int s = 0; s < instrument.sampleCount; ++s) instrument.samples[s]->finetune = kept.finetune[i][s];
    }
}

}  // namespace

int64_t sequenceOfflinePassFrames(Engine* engine, const Song* song, int64_t capFrames) {
    SampleFinetunes kept;
    finetunesKeep(song, &kept);
    // The copy shares the song's patterns and instruments but has playback
    // fields of its own.
    Song pass = *song;
    pass.passesToPlay = 1;
    sequenceOfflineStart(engine, &pass);
    const int64_t step = renderOfflineBlockFrames(engine);
    while (!pass.ended && pass.renderedFrames < capFrames)
        sequenceOfflineFrames(&engine->sequencer, static_cast<int32_t>(std::min(step, capFrames - pass.renderedFrames)));
    playStop(engine);  // the engine no longer points at the copy
    finetunesRestore(song, kept);
    return pass.renderedFrames;
}

int64_t sequenceOfflineFindRow(Engine* engine, Song* song, int order, int row, int64_t capFrames) {
    playResetState(engine, song);
    return advanceToRow(&engine->sequencer, engine->ring.blockFrames, order, row, capFrames, nullptr);
}

void renderOfflineRunToFrame(Engine* engine, int64_t frame, RenderOfflineLanding* landing) {
    restartPerformance(engine);
    advanceUnheard(&engine->sequencer, engine->ring.blockFrames, frame);
    const Song* song = engine->sequencer.song;
    landing->block = engine->ring.fillBlock;
    landing->offset = static_cast<int32_t>(song->ended ? 0 : frame - song->renderedFrames);
    renderNextBlockFrom(engine, 0, &landing->songFrames);
}

bool renderOfflineRunToRow(Engine* engine, int order, int row, int64_t capFrames, RenderOfflineLanding* landing) {
    restartPerformance(engine);
    const int64_t frame =
        advanceToRow(&engine->sequencer, engine->ring.blockFrames, order, row, capFrames, mixVoicesUnheard);
    if (frame == rowNotReached) return false;
    landing->block = engine->ring.fillBlock;
    landing->offset = static_cast<int32_t>(frame % engine->ring.blockFrames);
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
