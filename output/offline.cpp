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
    while (!song->ended && song->passesEnded == 0 && song->renderedFrames < capFrames) {
        const int64_t frame = song->renderedFrames;
        const bool rowTick = song->tickSamplesLeft == 0 && song->tick == 0;
        // To the end of the tick: its first frame runs it.
        advanceSong(song, nullptr, song->tickSamplesLeft == 0 ? 1 : song->tickSamplesLeft, nullptr);
        if (rowTick && song->passesEnded == 0 && song->order == order && song->row == row) return frame;
    }
    return rowNotReached;
}

void renderOfflineSeek(Song* song, int64_t frame) {
    playResetState(song);  // the performance only; the buffers stay
    fillBlock = 0;
    advanceUnheard(song, frame);
}
