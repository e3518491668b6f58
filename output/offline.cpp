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

const int16_t* renderOfflineBlock() {
    const int16_t* pcm = pcmBuffer + static_cast<ptrdiff_t>(fillBlock) * blockFrames * pcmChannels;
    renderBlock();
    return pcm;
}

int32_t renderOfflineBlockFrames() { return blockFramesAt(mixRate); }

void sequenceOfflineStart(Song* song) {
    if (!song) return;
    playStop(song);
    playResetState(song);
}

void sequenceOfflineFrames(Song* song, int32_t frames) { advanceSong(song, nullptr, frames); }
