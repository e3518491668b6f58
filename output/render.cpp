// Rendering: the tick loop, one block at a time into the ring, and the thread
// that keeps the ring full behind the device's play position.
#include "output/render.h"

#include <algorithm>
#include <cstring>

#include "engine/engine.h"
#include "output/channel_controls.h"
#include "output/channel_records.h"
#include "output/device_watch.h"
#include "output/gain.h"
#include "output/pcm.h"
#include "output/ring.h"
#include "platform/thread.h"
#include "sequencer/song_pass.h"

namespace {

constexpr int64_t millisecondsPerSecond = 1000;

// The time is kept from the frame count, not summed span by span: a sum of
// truncated spans would lose up to a millisecond per tick and run slow.
void advanceTime(Sequencer* sequencer, int32_t frames) {
    Song* song = sequencer->song;
    song->renderedFrames += frames;
    song->timeMs = static_cast<int32_t>(song->renderedFrames * millisecondsPerSecond / sequencer->mixer.mixRate);
}

// The block the device is playing: its play position within the ring.
int32_t playingBlock(const Ring& ring, uint64_t playedBytes) {
    uint64_t frameInRing = playedBytes / pcmFrameBytes % static_cast<uint64_t>(ring.ringFrames);
    return static_cast<int32_t>(frameInRing / static_cast<uint64_t>(ring.blockFrames));
}

}  // namespace

bool startTick(Sequencer* sequencer) {
    Song* song = sequencer->song;
    // The tick that ends the last pass runs, but none of its frames.
    if (songPassTick(sequencer) && song->ended) return false;
    song->tickSamplesLeft = song->samplesPerTick;  // a tempo set on this tick already sets its length
    return true;
}

int32_t advanceSong(Sequencer* sequencer, MixFrame* destination, int32_t frames, SpanMix mix) {
    Song* song = sequencer->song;
    int32_t done = 0;
    while (done < frames && !song->ended) {
        if (song->tickSamplesLeft == 0 && !startTick(sequencer)) break;
        int32_t n = song->tickSamplesLeft;
        if (n + done > frames) n = frames - done;
        if (mix) mix(&sequencer->mixer, destination ? destination + done : nullptr, n);
        done += n;
        song->tickSamplesLeft -= n;
        advanceTime(sequencer, n);
    }
    return done;
}

int32_t renderBlockFrom(Engine* engine, int32_t offset) {
    Ring& ring = engine->ring;
    const int32_t blockFrames = ring.blockFrames;
    const int32_t fillBlock = ring.fillBlock;
    MixFrame* block = ring.mixBuffer + static_cast<ptrdiff_t>(fillBlock) * blockFrames;
    channelControlsApply(&engine->channelControls, &engine->sequencer.mixer);
    std::memset(block, 0, sizeof(MixFrame) * static_cast<size_t>(blockFrames));
    const int32_t songFrames = advanceSong(&engine->sequencer, block + offset, blockFrames - offset, mixVoices);
    blockInfoStore(&ring, fillBlock, engine->sequencer.song, songFrames);
    channelRecordsStore(&engine->channelRecords, &engine->sequencer, fillBlock);

    // Without a PCM ring the caller converts the float block itself, as it takes the frames.
    if (ring.pcmBuffer) {
        gainApply(&engine->gain, block, blockFrames, engine->sequencer.mixer.mixRate);
        int16_t* pcm = ring.pcmBuffer + static_cast<ptrdiff_t>(fillBlock) * blockFrames * pcmChannels;
        convertToPcm16(pcm, block, blockFrames);
    }
    ring.fillBlock = fillBlock + 1 == ringBlockCount(&ring) ? 0 : fillBlock + 1;
    return offset + songFrames;
}

int32_t renderBlock(Engine* engine) { return renderBlockFrom(engine, 0); }

void advanceUnheard(Sequencer* sequencer, int32_t blockFrames, int64_t frame) {
    const Song* song = sequencer->song;
    const int64_t blockStart = frame - frame % blockFrames;
    while (song->renderedFrames < blockStart && !song->ended)
        advanceSong(sequencer, nullptr, blockFrames, mixVoicesUnheard);
}

int64_t advanceToRow(Sequencer* sequencer, int32_t blockFrames, int order, int row, int64_t capFrames,
                     SpanMix mix) {
    Song* song = sequencer->song;
    while (!song->ended && song->passesEnded == 0 && song->renderedFrames < capFrames) {
        const int64_t frame = song->renderedFrames;
        if (song->tickSamplesLeft == 0) {
            const bool rowTick = song->tick == 0;
            if (!startTick(sequencer)) break;
            if (rowTick && song->passesEnded == 0 && song->order == order && song->row == row) return frame;
        }
        // Cut where the renderer cuts, at the ends of ticks and of blocks;
        // but with nothing heard, a block's end that no volume ramp reaches
        // changes nothing. Ramps start only at the start of a mixer call
        // (gains change between calls) and last rampLength frames, so one
        // under way at the start of this call ends within rampLength too.
        const int32_t toBlockEnd = blockFrames - static_cast<int32_t>(frame % blockFrames);
        const bool cutAtBlockEnd = toBlockEnd < sequencer->mixer.rampLength;
        advanceSong(sequencer, nullptr,
                    cutAtBlockEnd ? std::min(song->tickSamplesLeft, toBlockEnd) : song->tickSamplesLeft, mix);
    }
    return rowNotReached;
}

int renderThread(void* argument) {
    Engine* engine = static_cast<Engine*>(argument);
    Ring& ring = engine->ring;
    const int32_t blockCount = ringBlockCount(&ring);
    engine->renderThreadDone.store(false, std::memory_order_release);
    while (!engine->stopRequested.load(std::memory_order_acquire)) {
        uint64_t played = 0;
        // While the device is lost, nothing is rendered and the display holds.
        if (!deviceWatchPoll(engine, &played)) {
            sleepMilliseconds(renderPollMilliseconds);
            continue;
        }
        int32_t playing = playingBlock(ring, played);
        // A stop waits for this loop: every block the device has left is refilled.
        // The display moves on before the block is rendered: the record of a
        // block being rendered is already the one of the next pass through
        // the ring, two seconds ahead of what is heard.
        while (ring.fillBlock != playing) {
            engine->renderBusy.store(true, std::memory_order_release);
            int32_t next = ring.shownBlock.load(std::memory_order_relaxed) + 1;
            ring.shownBlock.store(next == blockCount ? 0 : next, std::memory_order_release);
            renderBlock(engine);
            engine->renderBusy.store(false, std::memory_order_release);
        }
        sleepMilliseconds(renderPollMilliseconds);
    }
    engine->renderThreadDone.store(true, std::memory_order_release);
    return 0;
}

bool renderIsBusy(const Engine* engine) { return engine->renderBusy.load(std::memory_order_acquire); }
