// Envelopes are straight segments between (tick, value) points, followed one
// tick at a time in 16.16 fixed point. At each point the envelope may loop
// back, end (last point) or hold (sustain point, until key-off); otherwise the
// next segment begins. The value, tick and step arithmetic wraps like the
// 32-bit registers it models, so a malformed envelope cannot overflow; every
// point read is held within the record's 20 points.
#include "sequencer/envelope.h"

#include <algorithm>

namespace {

constexpr int fixedShift = 16;  // 16.16 envelope values and steps

// A point value in 16.16, wrapped to 32 bits like the running value (exact for values below 32768).
int32_t toFixed(uint16_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value) << fixedShift); }

// Upper 16 bits of a 16.16 value, read as a signed 16-bit number.
int32_t fixedIntegerPart(int32_t value) {
    return static_cast<int16_t>(static_cast<uint32_t>(value) >> fixedShift);
}

int32_t wrappingAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

const EnvelopePoint& pointAt(const EnvelopeShape& envelope, int32_t index) {
    return envelope.points[std::clamp(index, 0, envelopeCapacity - 1)];
}

// Per-tick increment from point index to index + 1; 0 for a vertical segment.
int32_t segmentStep(const EnvelopeShape& envelope, int32_t index) {
    const EnvelopePoint& from = pointAt(envelope, index);
    const EnvelopePoint& to = pointAt(envelope, index + 1);
    int64_t ticks = static_cast<int64_t>(to.tick) - from.tick;
    if (ticks == 0) return 0;
    int64_t rise = static_cast<int64_t>(toFixed(to.value)) - toFixed(from.value);
    return static_cast<int32_t>(rise / ticks);  // truncates toward zero
}

// At the awaited point: takes the loop, then ends at the last point, holds at
// the sustain point or begins the next segment. True when the step stops here.
bool reachPoint(Channel* channel, const EnvelopeState& state, const EnvelopeShape& envelope,
                uint8_t updateBit) {
    int32_t& point = *state.point;
    // Tested first, so a loop that ends at the last point never ends.
    if ((envelope.flags & envelopeLoop) && point == envelope.loopEnd) {
        point = envelope.loopStart;
        *state.tick = pointAt(envelope, point).tick;
    }
    bool last = point == envelope.pointCount - 1;
    bool holding = (envelope.flags & envelopeSustain) && point == envelope.sustain && !channel->keyOff;
    if (last || holding) {
        *state.level = pointAt(envelope, point).value;
        if (last) *state.done = 1;
        channel->updateFlags |= updateBit;
        return true;
    }
    *state.step = segmentStep(envelope, point);
    *state.value = toFixed(pointAt(envelope, point).value);
    point += 1;
    return false;
}

EnvelopeState volumeState(Channel* c) {
    return {&c->volumeEnvelopeTick, &c->volumeEnvelopePoint, &c->volumeEnvelopeValue,
            &c->volumeEnvelopeLevel, &c->volumeEnvelopeStep, &c->volumeEnvelopeDone};
}

EnvelopeState panState(Channel* c) {
    return {&c->panEnvelopeTick, &c->panEnvelopePoint, &c->panEnvelopeValue,
            &c->panEnvelopeLevel, &c->panEnvelopeStep, &c->panEnvelopeDone};
}

EnvelopeShape volumeShape(const Instrument* i) {
    return {i->volumeEnvelope, i->volumePointCount, i->volumeEnvelopeFlags,
            i->volumeSustain, i->volumeLoopStart, i->volumeLoopEnd};
}

EnvelopeShape panShape(const Instrument* i) {
    return {i->panEnvelope, i->panPointCount, i->panEnvelopeFlags,
            i->panSustain, i->panLoopStart, i->panLoopEnd};
}

void applyFadeout(Channel* channel, const Instrument* instrument) {
    channel->fadeoutVolume = std::max(channel->fadeoutVolume - instrument->fadeout, 0);
    channel->updateFlags |= updateVolume;
}

}  // namespace

void envelopeStep(Channel* channel, const EnvelopeState& state, const EnvelopeShape& envelope,
                  uint8_t updateBit) {
    if (*state.point < envelope.pointCount) {
        if (*state.tick == pointAt(envelope, *state.point).tick) {
            // Holding or ended: the tick is not advanced.
            if (reachPoint(channel, state, envelope, updateBit)) return;
        } else {
            *state.value = wrappingAdd(*state.value, *state.step);
        }
    }
    *state.level = fixedIntegerPart(*state.value);
    *state.tick = wrappingAdd(*state.tick, 1);
    channel->updateFlags |= updateBit;
}

void updateEnvelopes(Channel* channel, const Instrument* instrument, bool rowStart) {
    if (instrument->volumeEnvelopeFlags & envelopeOn) {
        if (!channel->volumeEnvelopeDone) {
            envelopeStep(channel, volumeState(channel), volumeShape(instrument), updateVolume);
        }
    } else if (rowStart && channel->keyOff) {
        // Without a volume envelope a key-off silences at once; the fade-out sets the volume bit.
        channel->volumeEnvelopeLevel = 0;
    }
    if ((instrument->panEnvelopeFlags & envelopeOn) && !channel->panEnvelopeDone) {
        envelopeStep(channel, panState(channel), panShape(instrument), updatePan);
    }
    if (channel->keyOff) applyFadeout(channel, instrument);
}

// Sets no update bit: the new level reaches the voice with this tick's volume
// update, which a running envelope has requested already.
void envelopeSetPosition(Channel* channel, const Instrument* instrument, int position) {
    if (!(instrument->volumeEnvelopeFlags & envelopeOn)) return;
    EnvelopeShape envelope = volumeShape(instrument);
    int32_t count = envelope.pointCount;
    uint16_t target = static_cast<uint16_t>(position);
    int32_t index = 0;
    while (target > pointAt(envelope, index + 1).tick && index < count) ++index;

    channel->volumeEnvelopePoint = index;
    if (index >= count - 1) {
        channel->volumeEnvelopeLevel = pointAt(envelope, count - 1).value;
        channel->volumeEnvelopeDone = 1;
        return;
    }
    int32_t step = segmentStep(envelope, index);
    int64_t offset = static_cast<int64_t>(target) - pointAt(envelope, index).tick;
    int64_t value = offset * step + toFixed(pointAt(envelope, index).value);
    channel->volumeEnvelopeDone = 0;
    channel->volumeEnvelopeTick = target;
    channel->volumeEnvelopeStep = step;
    channel->volumeEnvelopePoint = index + 1;
    channel->volumeEnvelopeValue = static_cast<int32_t>(value);  // wraps, as the 32-bit value does
    channel->volumeEnvelopeLevel = fixedIntegerPart(channel->volumeEnvelopeValue);
}
