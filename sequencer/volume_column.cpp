// The volume column, dispatched by the high nibble of its byte. At the row
// tick every kind acts once; on the later ticks only the slides (0x6y, 0x7y),
// the pan slides (0xDy, 0xEy), vibrato (0xBy) and tone portamento (0xFy) run
// again. The fine slides 0x8y and 0x9y are the row-tick-only twins of 0x6y and 0x7y.
#include "sequencer/volume_column.h"

#include "sequencer/effect_steps.h"
#include "sequencer/modulators.h"

namespace {

using VolumeColumnAction = void (*)(Channel* channel, uint8_t value);

constexpr uint8_t volumeColumnSetBase = 0x10;   // 0x10..0x50 set volume 0..64
constexpr uint8_t volumeColumnSetLast = 0x50;
constexpr int32_t panPerColumnStep = 16;
constexpr uint8_t portaSpeedPerColumnStep = 16;

void noVolumeColumn(Channel*, uint8_t) {}

void setVolume(Channel* channel, uint8_t value) {
    if (value > volumeColumnSetLast) return;  // 0x51..0x5F do nothing
    channel->volume = value - volumeColumnSetBase;
    channel->updateFlags |= updateVolume;
}

void slideDown(Channel* channel, uint8_t value) { slideVolumeDown(channel, lowNibble(value)); }
void slideUp(Channel* channel, uint8_t value) { slideVolumeUp(channel, lowNibble(value)); }

void setVibratoSpeed(Channel* channel, uint8_t value) { channel->vibratoSpeed = lowNibble(value); }
void setVibratoDepth(Channel* channel, uint8_t value) { channel->vibratoDepth = lowNibble(value); }

void setPan(Channel* channel, uint8_t value) {
    channel->pan = panPerColumnStep * lowNibble(value);
    channel->updateFlags |= updatePan;
}

void slidePanLeft(Channel* channel, uint8_t value) { slidePanUnclamped(channel, -lowNibble(value)); }
void slidePanRight(Channel* channel, uint8_t value) { slidePanUnclamped(channel, lowNibble(value)); }

// Takes the note's period at once (no slide on the row tick) but does not restart the sample.
void startTonePortamento(Channel* channel, uint8_t value) {
    if (lowNibble(value) != 0) {
        channel->portaSpeed = static_cast<uint8_t>(portaSpeedPerColumnStep * lowNibble(value));
    }
    channel->portaTarget = channel->notePeriod;
    clearFlags(channel, updateTrigger);
}

void vibratoLaterTick(Channel* channel, uint8_t value) {
    channel->vibratoDepth = lowNibble(value);
    applyVibrato(channel);
    channel->vibratoPos = advanceModulatorPhase(channel->vibratoPos, channel->vibratoSpeed);
}

void tonePortamentoLaterTick(Channel* channel, uint8_t) { applyTonePortamento(channel); }

constexpr VolumeColumnAction rowTickActions[16] = {
    noVolumeColumn,       // 0x0y nothing
    setVolume,            // 0x1y set volume 0..15
    setVolume,            // 0x2y set volume 16..31
    setVolume,            // 0x3y set volume 32..47
    setVolume,            // 0x4y set volume 48..63
    setVolume,            // 0x50 set volume 64 (0x51..0x5F nothing)
    slideDown,            // 0x6y volume slide down
    slideUp,              // 0x7y volume slide up
    slideDown,            // 0x8y fine volume down
    slideUp,              // 0x9y fine volume up
    setVibratoSpeed,      // 0xAy vibrato speed
    setVibratoDepth,      // 0xBy vibrato depth (no vibrato at the row tick)
    setPan,               // 0xCy set panning
    slidePanLeft,         // 0xDy panning slide left
    slidePanRight,        // 0xEy panning slide right
    startTonePortamento,  // 0xFy tone portamento
};

constexpr VolumeColumnAction laterTickActions[16] = {
    noVolumeColumn,           // 0x0y
    noVolumeColumn,           // 0x1y..0x50 set volume: row tick only
    noVolumeColumn,           //
    noVolumeColumn,           //
    noVolumeColumn,           //
    noVolumeColumn,           //
    slideDown,                // 0x6y volume slide down
    slideUp,                  // 0x7y volume slide up
    noVolumeColumn,           // 0x8y fine volume down: row tick only
    noVolumeColumn,           // 0x9y fine volume up: row tick only
    noVolumeColumn,           // 0xAy vibrato speed: row tick only
    vibratoLaterTick,         // 0xBy vibrato
    noVolumeColumn,           // 0xCy set panning: row tick only
    slidePanLeft,             // 0xDy panning slide left
    slidePanRight,            // 0xEy panning slide right
    tonePortamentoLaterTick,  // 0xFy tone portamento
};

}  // namespace

void applyVolumeColumn(Channel* channel, uint8_t value) {
    rowTickActions[highNibble(value)](channel, value);
}

void applyVolumeColumnLaterTick(Channel* channel, uint8_t value) {
    laterTickActions[highNibble(value)](channel, value);
}
