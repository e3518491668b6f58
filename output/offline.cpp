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

namespace {

// Renders the ring's next block from offset on; its PCM, and in songFrames
// (when not null) how far into it the song ran.
const int16_t* renderNextBlockFrom(int32_t offset, int32_t* songFrames) {
    const int16_t* pcm = pcmBuffer + static_cast<ptrdiff_t>(fillBlock) * blockFrames * pcmChannels;
    const int32_t frames = renderBlockFrom(offset);
    if (songFrames) *songFrames = frames;
    return pcm;
}

// The song back at its start, the buffers kept, for a seek's run.
void restartPerformance(Song* song) {
    playResetState(song);
    fillBlock = 0;
}

}  // namespace

const int16_t* renderOfflineBlock(int32_t* songFrames) { return renderNextBlockFrom(0, songFrames); }

int32_t renderOfflineBlockFrames() { return blockFramesAt(mixRate); }

// fillBlock 0: the block given last was the ring's last.
int32_t renderOfflineBlocksInRun() { return fillBlock == 0 ? 0 : ringBlockCount() - fillBlock; }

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
    restartPerformance(song);
    advanceUnheard(song, frame);
    landing->offset = static_cast<int32_t>(song->ended ? 0 : frame - song->renderedFrames);
    return renderOfflineBlock(&landing->songFrames);
}

const int16_t* renderOfflineSeekRow(Song* song, int order, int row, int64_t capFrames,
                                    RenderOfflineLanding* landing) {
    restartPerformance(song);
    const int64_t frame = advanceToRow(song, order, row, capFrames, mixVoicesUnheard);
    if (frame == rowNotReached) return nullptr;
    landing->offset = static_cast<int32_t>(frame % blockFrames);
    return renderNextBlockFrom(landing->offset, &landing->songFrames);
}
