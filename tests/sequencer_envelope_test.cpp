// Envelopes, key-off, fade-out and effect L on hand-built instruments: the
// level sequences the player is known to produce, tick by tick after a reset.
#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "sequencer/channel.h"
#include "sequencer/envelope.h"
#include "sequencer/tick.h"

namespace {

// Steps hand-built envelopes one call at a time and compares the resulting levels with exact
// sequences. A Shape becomes an Instrument, a freshly reset Channel holds the running state, and
// updateEnvelopes advances that state by one tick per call, while envelopeSetPosition moves it
// directly. The state carries over between calls, so their order and number decide every expected
// value. Sustain and loop fields are indices into the points, not ticks. Values run in 16.16 fixed
// point, and the level is the whole part.
struct Shape {
    std::vector<EnvelopePoint> points;
    uint8_t flags = envelopeOn;
    uint8_t sustain = 0;
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
};

// Builds an instrument whose other fields are zero, so its panning envelope is off. The copy stops
// at envelopeCapacity, but the point count is taken from the list itself, and the tests of the
// limits raise it further by hand.
Instrument instrumentWithVolumeEnvelope(const Shape& shape, uint16_t fadeout = 0) {
    Instrument instrument{};
    for (size_t i = 0; i < shape.points.size() && i < envelopeCapacity; ++i) {
        instrument.volumeEnvelope[i] = shape.points[i];
    }
    instrument.volumePointCount = static_cast<uint8_t>(shape.points.size());
    instrument.volumeEnvelopeFlags = shape.flags;
    instrument.volumeSustain = shape.sustain;
    instrument.volumeLoopStart = shape.loopStart;
    instrument.volumeLoopEnd = shape.loopEnd;
    instrument.fadeout = fadeout;
    return instrument;
}

// The level starts at 64 after this reset, which is what the tests without an active volume
// envelope expect to find unchanged.
Channel resetChannelFor() {
    Sample sample{};
    sample.volume = 64;
    Channel channel{};
    channel.volumeEnvelopeValue = 12345;  // left by a reset; the first step overwrites it
    resetChannel(&channel, &sample);
    return channel;
}

// Volume envelope levels on ticks 0..count-1 after a reset; key-off from tick keyOffTick on.
std::vector<int32_t> volumeLevels(const Instrument& instrument, int count, int keyOffTick = -1) {
    Channel channel = resetChannelFor();
    std::vector<int32_t> levels;
    for (int tick = 0; tick < count; ++tick) {
        // The default of -1 matches no tick, so the key stays down. Once set, keyOff is not
        // cleared again, and it is set before the step of its tick.
        if (tick == keyOffTick) channel.keyOff = 1;
        channel.updateFlags = 0;
        updateEnvelopes(&channel, &instrument, false);
        levels.push_back(channel.volumeEnvelopeLevel);
    }
    return levels;
}

TEST(Envelope, TwoPointsFallAndEnd) {
    // The level falls 6.4 per tick and fractions are dropped: 57.6 gives 57, 51.2 gives 51, 44.8
    // gives 44.
    Instrument instrument = instrumentWithVolumeEnvelope({{{0, 64}, {10, 0}}});
    EXPECT_EQ(volumeLevels(instrument, 13),
              (std::vector<int32_t>{64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0}));

    Channel channel = resetChannelFor();
    for (int tick = 0; tick <= 10; ++tick) updateEnvelopes(&channel, &instrument, false);
    // 64 * 65536 / 10 is 419430.4, cut towards zero. Eleven calls cover ticks 0 to 10, and the
    // last one reaches the final point and ends the envelope.
    EXPECT_EQ(channel.volumeEnvelopeStep, -419430);
    EXPECT_TRUE(channel.volumeEnvelopeDone);
    EXPECT_EQ(channel.volumeEnvelopeTick, 10) << "an ended envelope no longer counts";
}

TEST(Envelope, SustainHoldsUntilKeyOff) {
    // Sustain index 1 is the point at tick 4, so level 64 is held from there. Key-off comes before
    // the step of tick 10, which still yields 64; the fall to 32 over four ticks, 8 per tick,
    // shows from tick 11 on.
    Shape shape{{{0, 0}, {4, 64}, {8, 32}}, envelopeOn | envelopeSustain, 1};
    Instrument instrument = instrumentWithVolumeEnvelope(shape);
    EXPECT_EQ(volumeLevels(instrument, 17, 10),
              (std::vector<int32_t>{0, 16, 32, 48, 64, 64, 64, 64, 64, 64, 64, 56, 48, 40, 32, 32, 32}));
}

TEST(Envelope, LoopNeverEnds) {
    // The loop runs from point 0 to point 2. Its end at tick 4 and its start share one tick, so
    // the period is 4 ticks and the 64 is not repeated.
    Shape loop{{{0, 64}, {2, 0}, {4, 64}}, envelopeOn | envelopeLoop, 0, 0, 2};
    const std::vector<int32_t> expected = {64, 32, 0, 32, 64, 32, 0, 32, 64, 32, 0, 32};
    EXPECT_EQ(volumeLevels(instrumentWithVolumeEnvelope(loop), 12), expected);

    // A loop end that is also the sustain point loops instead of holding.
    Shape loopAndSustain = loop;
    loopAndSustain.flags |= envelopeSustain;
    loopAndSustain.sustain = 2;
    EXPECT_EQ(volumeLevels(instrumentWithVolumeEnvelope(loopAndSustain), 12), expected);
}

TEST(Envelope, StepsSetTheirUpdateBits) {
    Instrument instrument{};
    instrument.panEnvelope[0] = {0, 0};
    instrument.panEnvelope[1] = {4, 64};
    instrument.panPointCount = 2;
    instrument.panEnvelopeFlags = envelopeOn;
    Channel channel = resetChannelFor();
    channel.updateFlags = 0;
    updateEnvelopes(&channel, &instrument, false);
    // Equality, not a bit test: with the volume envelope off and the key down, the step must leave
    // the volume bit clear.
    EXPECT_EQ(channel.updateFlags, updatePan);
    updateEnvelopes(&channel, &instrument, false);
    // The first call gives the level at tick 0, the second the one at tick 1: 64 / 4 = 16.
    EXPECT_EQ(channel.panEnvelopeLevel, 16);
    EXPECT_EQ(channel.volumeEnvelopeLevel, 64) << "the volume envelope is off";
}

TEST(Envelope, KeyOffWithoutVolumeEnvelopeCutsOnTheRowTickOnly) {
    Instrument instrument{};
    Channel channel = resetChannelFor();
    channel.keyOff = 1;
    // The last argument tells whether this is the row tick. The same channel is stepped first with
    // false and then with true, so the cut can only come from that flag.
    updateEnvelopes(&channel, &instrument, false);
    EXPECT_EQ(channel.volumeEnvelopeLevel, 64) << "later ticks do not cut";
    updateEnvelopes(&channel, &instrument, true);
    EXPECT_EQ(channel.volumeEnvelopeLevel, 0);
    EXPECT_EQ(channel.fadeoutVolume, 65536) << "fade-out 0 keeps full volume";
    EXPECT_EQ(channel.updateFlags & updateVolume, updateVolume) << "the fade-out sets the volume bit";
}

TEST(Envelope, FadeoutReachesZeroOnThe328thTick) {
    Instrument instrument{};
    instrument.fadeout = 200;  // module value 100
    Channel channel = resetChannelFor();
    channel.keyOff = 1;
    std::vector<int32_t> fade;
    // Each tick takes 200 from 65536. After 327 ticks 65536 - 65400 = 136 is left, less than one
    // more step, so the 328th stops at 0 instead of going negative.
    for (int tick = 1; tick <= 328; ++tick) {
        updateEnvelopes(&channel, &instrument, false);
        fade.push_back(channel.fadeoutVolume);
    }
    EXPECT_EQ(fade[0], 65336);
    EXPECT_EQ(fade[1], 65136);
    EXPECT_EQ(fade[326], 136);
    EXPECT_EQ(fade[327], 0);
    updateEnvelopes(&channel, &instrument, false);
    EXPECT_EQ(channel.fadeoutVolume, 0);
}

TEST(EnvelopeSetPosition, MovesWithinTheEnvelope) {
    Instrument instrument = instrumentWithVolumeEnvelope({{{0, 64}, {10, 0}}});
    Channel channel = resetChannelFor();
    updateEnvelopes(&channel, &instrument, false);
    envelopeSetPosition(&channel, &instrument, 5);
    EXPECT_EQ(channel.volumeEnvelopeTick, 5);
    EXPECT_EQ(channel.volumeEnvelopePoint, 1);
    // Position 5 is halfway down the segment: 64 - 5 * 6.4 = 32. The next two steps carry on from
    // there with 25.6 and 19.2, cut to 25 and 19.
    EXPECT_EQ(channel.volumeEnvelopeLevel, 32);
    std::vector<int32_t> next;
    for (int i = 0; i < 2; ++i) {
        updateEnvelopes(&channel, &instrument, false);
        next.push_back(channel.volumeEnvelopeLevel);
    }
    EXPECT_EQ(next, (std::vector<int32_t>{25, 19}));
}

TEST(EnvelopeSetPosition, BeyondTheLastPointEndsAndRevives) {
    // The last point is at 20 rather than 0, so that holding the last level can be told from
    // silencing the channel.
    Instrument instrument = instrumentWithVolumeEnvelope({{{0, 64}, {10, 20}}});
    Channel channel = resetChannelFor();
    updateEnvelopes(&channel, &instrument, false);
    envelopeSetPosition(&channel, &instrument, 200);
    EXPECT_EQ(channel.volumeEnvelopeLevel, 20);
    EXPECT_TRUE(channel.volumeEnvelopeDone);
    EXPECT_EQ(channel.volumeEnvelopeTick, 1) << "the tick is left as it was";

    envelopeSetPosition(&channel, &instrument, 0);  // an ended envelope follows its segment again
    EXPECT_FALSE(channel.volumeEnvelopeDone);
    EXPECT_EQ(channel.volumeEnvelopeLevel, 64);
}

TEST(EnvelopeSetPosition, OnlyTheActiveVolumeEnvelope) {
    Instrument instrument = instrumentWithVolumeEnvelope({{{0, 64}, {10, 0}}});
    instrument.volumeEnvelopeFlags = 0;
    instrument.panEnvelope[0] = {0, 0};
    instrument.panEnvelope[1] = {10, 64};
    instrument.panPointCount = 2;
    instrument.panEnvelopeFlags = envelopeOn;
    Channel channel = resetChannelFor();
    // The copy is taken after the reset, so any field the call changes shows up as a difference.
    // Only the panning envelope is on here, and it must not move either.
    Channel before = channel;
    envelopeSetPosition(&channel, &instrument, 5);
    EXPECT_EQ(channel.volumeEnvelopeLevel, before.volumeEnvelopeLevel);
    EXPECT_EQ(channel.volumeEnvelopeTick, before.volumeEnvelopeTick);
    EXPECT_EQ(channel.panEnvelopeTick, before.panEnvelopeTick);
    EXPECT_EQ(channel.updateFlags, before.updateFlags);
}

// Hand-built envelopes beyond the format's limits: every point read stays in
// the record's 20 points. The panning envelope lies right after the volume
// envelope, so a read past point 19 would show up as its values.
TEST(EnvelopeLimits, ReadsStayWithinTheRecord) {
    Shape shape;
    // Point i lies at tick i with level 3 * i, so the last one, index 19, has level 57.
    for (uint16_t i = 0; i < envelopeCapacity; ++i) shape.points.push_back({i, static_cast<uint16_t>(i * 3)});
    Instrument instrument = instrumentWithVolumeEnvelope(shape);
    instrument.volumePointCount = 255;
    // A stray read of the next record would give tick 20 and level 64, which differs from the 57
    // expected from tick 19 on.
    for (auto& point : instrument.panEnvelope) point = {20, 64};
    std::vector<int32_t> levels = volumeLevels(instrument, 40);
    for (int tick = 19; tick < 40; ++tick) EXPECT_EQ(levels[tick], 57) << "tick " << tick;

    Channel scanned = resetChannelFor();
    envelopeSetPosition(&scanned, &instrument, 255);  // scans to index 255; reads are clamped
    EXPECT_EQ(scanned.volumeEnvelopeLevel, 57);
    Instrument empty = instrument;
    // The points themselves are still there: position 7 would give 21 if they were used. With a
    // count of 0 the level is 0 and the envelope has ended.
    empty.volumePointCount = 0;
    Channel channel = resetChannelFor();
    envelopeSetPosition(&channel, &empty, 7);
    EXPECT_EQ(channel.volumeEnvelopeLevel, 0);
    EXPECT_TRUE(channel.volumeEnvelopeDone);

    // Same points as in LoopNeverEnds, where tick 4 gives 64; only the loop start, 200, differs.
    Shape farLoop{{{0, 64}, {2, 0}, {4, 64}}, envelopeOn | envelopeLoop, 0, 200, 2};
    std::vector<int32_t> looped = volumeLevels(instrumentWithVolumeEnvelope(farLoop), 8);
    EXPECT_EQ(looped[4], 0) << "a loop start beyond the points stops the envelope there";
}

// Point values beyond 64 and far-apart ticks wrap like the 32-bit registers
// instead of overflowing (UBSan checks this file).
TEST(EnvelopeLimits, ExtremeValuesStayDefined) {
    // The last segment is 65534 ticks long and rises by 65535, so both the distance and the values
    // are at the edge of 16 bits.
    Instrument instrument = instrumentWithVolumeEnvelope({{{0, 65535}, {1, 0}, {65535, 65535}}});
    std::vector<int32_t> levels = volumeLevels(instrument, 4);
    EXPECT_EQ(levels[0], -1);  // 65535 * 65536 wraps to -65536
    Channel channel = resetChannelFor();
    envelopeSetPosition(&channel, &instrument, 255);
    envelopeSetPosition(&channel, &instrument, 0);
    // The second point lies before the first, which makes the segment's length negative. No level
    // is asserted for these calls; they only have to run to the end.
    Instrument backwards = instrumentWithVolumeEnvelope({{{65535, 64}, {0, 0}}});
    envelopeSetPosition(&channel, &backwards, 0);
    SUCCEED();
}

}  // namespace
