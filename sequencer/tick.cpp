// The tick driver. The first tick of a row processes the row and decides
// where the song goes next; the other ticks run the effects over the row.
// A new position always takes effect at the next row tick, so order and row
// name the row being played during all of its ticks. There is no end of song:
// after the last order playback goes on at the restart position.
#include "sequencer/tick.h"

#include "sequencer/effect_steps.h"
#include "sequencer/row.h"
#include "sequencer/tick_effects.h"

namespace {

constexpr int fallbackBpm = 125;              // for a header tempo below 1
constexpr float ticksPerSecondPerBpm = 0.4f;  // a tick lasts 2.5 / bpm seconds
constexpr double millisecondsPerSecond = 1000.0;
constexpr float secondsPerMillisecond = 0.001f;

static_assert(static_cast<double>(ticksPerSecondPerBpm) == 0.4000000059604645);
static_assert(static_cast<double>(secondsPerMillisecond) == 0.0010000000474974513);

constexpr int32_t volumeEnvelopeStartLevel = 64;  // full volume
constexpr int32_t panEnvelopeStartLevel = 32;     // no shift
constexpr uint8_t waveControlKeepsPhase = 4;      // a waveControl nibble of 4..15

int32_t orderAfter(const Song* song, int32_t order) {
    int32_t next = order + 1;
    return next < song->songLength ? next : song->restartPosition;
}

// A row at or beyond the end of its pattern (a break into a shorter pattern, a
// pattern without rows) ends that pattern: play on at row 0 of the next order.
// After songLength tries the position stays where it is and the row plays no cells.
void skipRowlessOrders(Song* song) {
    for (int tries = 0; tries < song->songLength; ++tries) {
        if (song->row < orderRowCount(song, song->order)) return;
        song->order = orderAfter(song, song->order);
        song->row = 0;
    }
}

void decideNextPosition(Song* song) {
    song->nextRow = song->row + 1;
    if (song->nextRow >= orderRowCount(song, song->order)) {
        song->nextOrder = orderAfter(song, song->order);
        song->nextRow = 0;
    }
}

void runRowTick(Sequencer* sequencer) {
    Song* song = sequencer->song;
    if (song->nextOrder >= 0) song->order = song->nextOrder;
    if (song->nextRow >= 0) song->row = song->nextRow;
    skipRowlessOrders(song);
    processRow(sequencer);
    // Position jumps, breaks and loops have decided already when nextRow is set.
    if (song->nextRow == -1) decideNextPosition(song);
}

}  // namespace

void songTick(Sequencer* sequencer) {
    Song* song = sequencer->song;
    if (song->tick != 0) {
        processTickEffects(sequencer);
    } else {
        runRowTick(sequencer);
    }
    song->tick += 1;
    // Speed 0 (or below) makes every tick a row tick.
    if (song->tick >= song->speed + song->patternDelayTicks) {
        song->patternDelayTicks = 0;
        song->tick = 0;
    }
}

void setBpm(Sequencer* sequencer, int bpm) {
    Song* song = sequencer->song;
    if (bpm < 1) bpm = fallbackBpm;
    song->bpm = bpm;
    double tickMs = millisecondsPerSecond / (bpm * static_cast<double>(ticksPerSecondPerBpm));
    double frames = tickMs * sequencer->mixer.mixRate * static_cast<double>(secondsPerMillisecond);
    song->samplesPerTick = static_cast<int32_t>(frames);
}

void resetChannel(Channel* channel, const Sample* sample) {
    channel->volume = sample->volume;
    channel->pan = sample->pan;

    channel->volumeEnvelopeLevel = volumeEnvelopeStartLevel;
    channel->volumeEnvelopePoint = 0;
    channel->volumeEnvelopeTick = 0;
    channel->volumeEnvelopeStep = 0;
    channel->volumeEnvelopeDone = 0;
    channel->panEnvelopeLevel = panEnvelopeStartLevel;
    channel->panEnvelopePoint = 0;
    channel->panEnvelopeTick = 0;
    channel->panEnvelopeStep = 0;
    channel->panEnvelopeDone = 0;

    channel->keyOff = 0;
    channel->fadeoutVolume = fadeoutFull;
    channel->autoVibratoPos = 0;
    channel->autoVibratoSweepCount = 0;
    if (vibratoControl(channel->waveControl) < waveControlKeepsPhase) channel->vibratoPos = 0;
    if (tremoloControl(channel->waveControl) < waveControlKeepsPhase) channel->tremoloPos = 0;
    channel->tremorCounter = 0;
    channel->updateFlags |= updateVolume | updatePan;
}
