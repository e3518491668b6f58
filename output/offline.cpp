#include "output/offline.h"

#include "output/play.h"
#include "output/play_state.h"
#include "output/ring.h"

bool renderOfflineStart(Song* song) {
    if (!song) return false;
    playStop(song);
    playResetState(song);
    currentSong = song;
    if (ringAllocateBlockInfo() && ringAllocatePcm() && ringAllocateMix()) return true;
    playStop(song);
    return false;
}

const int16_t* renderOfflineBlock(int32_t* songFrames) {
    const int16_t* pcm = pcmBuffer + static_cast<ptrdiff_t>(fillBlock) * blockFrames * pcmChannels;
    const int32_t frames = renderBlock();
    if (songFrames) *songFrames = frames;
    return pcm;
}

int32_t renderOfflineBlockFrames() { return blockFramesAt(mixRate); }

void sequenceOfflineStart(Song* song) {
    if (!song) return;
    playStop(song);
    playResetState(song);
}

int32_t sequenceOfflineFrames(Song* song, int32_t frames) { return advanceSong(song, nullptr, frames, nullptr); }

int64_t sequenceOfflineFindRow(Song* song, int order, int row, int64_t capFrames) {
    playResetState(song);
    return advanceToRow(song, order, row, capFrames, nullptr);
}

const int16_t* renderOfflineSeekFrame(Song* song, int64_t frame, RenderOfflineLanding* landing) {
    playResetState(song);  // the performance only; the buffers stay
    fillBlock = 0;
    advanceUnheard(song, frame);
    landing->offset = static_cast<int32_t>(song->ended ? 0 : frame - song->renderedFrames);
    return renderOfflineBlock(&landing->songFrames);
}

const int16_t* renderOfflineSeekRow(Song* song, int order, int row, int64_t capFrames,
                                    RenderOfflineLanding* landing) {
    playResetState(song);
    fillBlock = 0;
    const int64_t frame = advanceToRow(song, order, row, capFrames, mixVoicesUnheard);
    if (frame == rowNotReached) return nullptr;
    const int16_t* pcm = pcmBuffer + static_cast<ptrdiff_t>(fillBlock) * blockFrames * pcmChannels;
    landing->offset = static_cast<int32_t>(frame % blockFrames);
    landing->songFrames = renderBlockFrom(landing->offset);
    return pcm;
}
