// Instrument headers: keymap, envelopes and their limits, auto-vibrato,
// fade-out, the header size Q and the sample count.
#include <gtest/gtest.h>

#include "module/loader.h"
#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"

namespace {

// Puts the instruments into a module with one pattern that has no cells set, so what a test sees
// after loading comes from its instruments alone.
XmModule moduleWith(std::vector<XmInstrument> instruments) {
    XmModule module;
    module.patterns.push_back(pattern({}));
    module.instruments = std::move(instruments);
    return module;
}

// Tests of envelopes or fade-out need at least one sample here, because the loader reads nothing
// past the sample count of an instrument that has none.
XmInstrument withOneSample() {
    XmInstrument instrument;
    instrument.samples.push_back(XmSample{.frames = {10, 20, 30}});
    return instrument;
}

TEST(ModuleInstrument, ReadsTheHeaderFields) {
    XmInstrument instrument = withOneSample();
    instrument.samples.push_back(XmSample{.frames = {1}});
    // The first and last of the 96 entries get their own values, so a keymap read one byte early
    // or late shows up. The 17 lies beyond the two samples present and is still expected back
    // unchanged: loading does not clamp keymap entries.
    instrument.keymap.assign(96, 0);
    instrument.keymap[0] = 1;
    instrument.keymap[95] = 17;
    // Sustain 1 and loop end 2 both lie below the point count of 3, so the limits leave the three
    // flag bits as they were written.
    instrument.volumeEnvelope = {.points = {{0, 64}, {10, 32}, {30, 0}}, .flags = 7, .sustain = 1,
                                 .loopStart = 0, .loopEnd = 2};
    instrument.panEnvelope = {.points = {{0, 32}, {5, 0}}, .flags = 1};
    instrument.vibratoType = 2;
    instrument.vibratoSweep = 3;
    instrument.vibratoDepth = 4;
    instrument.vibratoRate = 5;
    instrument.fadeout = 100;
    SongPtr song(loadSongFromBytes(writeXm(moduleWith({instrument}))));
    ASSERT_NE(song, nullptr);
    const Instrument& loaded = song->instruments[0];
    EXPECT_EQ(loaded.sampleCount, 2);
    EXPECT_EQ(loaded.keymap[0], 1);
    EXPECT_EQ(loaded.keymap[1], 0);
    EXPECT_EQ(loaded.keymap[95], 17);
    EXPECT_EQ(loaded.volumePointCount, 3);
    EXPECT_EQ(loaded.volumeEnvelope[1].tick, 10);
    EXPECT_EQ(loaded.volumeEnvelope[1].value, 32);
    EXPECT_EQ(loaded.volumeEnvelope[2].tick, 30);
    EXPECT_EQ(loaded.volumeEnvelopeFlags, 7);
    EXPECT_EQ(loaded.volumeSustain, 1);
    EXPECT_EQ(loaded.volumeLoopStart, 0);
    EXPECT_EQ(loaded.volumeLoopEnd, 2);
    EXPECT_EQ(loaded.panPointCount, 2);
    EXPECT_EQ(loaded.panEnvelope[0].value, 32);
    EXPECT_EQ(loaded.panEnvelopeFlags, 1);
    EXPECT_EQ(loaded.vibratoType, 2);
    EXPECT_EQ(loaded.vibratoSweep, 3);
    EXPECT_EQ(loaded.vibratoDepth, 4);
    EXPECT_EQ(loaded.vibratoRate, 5);
    EXPECT_EQ(loaded.fadeout, 200);  // the module's value doubled
    // Slots past the sample count point to the shared silentSample instead of null, so the check
    // compares addresses and not contents.
    for (int s = 2; s < maxSamplesPerInstrument; ++s) EXPECT_EQ(loaded.samples[s], &silentSample);
}

// 0x8001 doubled is 0x10002, and only the low 16 bits are kept, which leaves 2. The result must
// wrap, not saturate or widen.
TEST(ModuleInstrument, FadeoutIsDoubledInSixteenBits) {
    XmInstrument instrument = withOneSample();
    instrument.fadeout = 0x8001;
    SongPtr song(loadSongFromBytes(writeXm(moduleWith({instrument}))));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].fadeout, 2);
}

TEST(ModuleInstrument, OnlyTwelveEnvelopePointsAreRead) {
    XmInstrument instrument = withOneSample();
    // Ticks run 0, 4, 8 up to 11 * 4 = 44, so the last point read can be told from its neighbours.
    for (uint16_t i = 0; i < 12; ++i) instrument.volumeEnvelope.points.push_back({static_cast<uint16_t>(i * 4), 64});
    instrument.volumeEnvelope.flags = 1;
    SongPtr song(loadSongFromBytes(writeXm(moduleWith({instrument}))));
    ASSERT_NE(song, nullptr);
    const Instrument& loaded = song->instruments[0];
    EXPECT_EQ(loaded.volumeEnvelope[11].tick, 44);
    // Slots from 12 on must stay zero. Reading past the twelfth point would fill them with the
    // header bytes that follow the volume envelope.
    for (int i = 12; i < envelopeCapacity; ++i) {
        EXPECT_EQ(loaded.volumeEnvelope[i].tick, 0);
        EXPECT_EQ(loaded.volumeEnvelope[i].value, 0);
    }
}

// One envelope as written to the file, with the point count and flags expected after loading. In
// the flags, 1 turns the envelope on, 2 is sustain and 4 is loop.
struct EnvelopeCase {
    const char* what;
    uint8_t pointCount;
    uint8_t flags;
    uint8_t sustain;
    uint8_t loopStart;
    uint8_t loopEnd;
    uint8_t expectedCount;
    uint8_t expectedFlags;
};

TEST(ModuleInstrument, EnvelopeLimits) {
    // The count is clamped to 12 before the indices are checked against it: with count 13 and
    // sustain 12, the index fits 13 but not 12, so flags 3 become 1. A bad index clears only its
    // own bit, as in the row where 7 becomes 3. Fewer than two points clear the flags entirely.
    const EnvelopeCase cases[] = {
        {"valid", 4, 7, 3, 1, 3, 4, 7},
        {"one point turns the envelope off", 1, 7, 0, 0, 0, 1, 0},
        {"no points", 0, 1, 0, 0, 0, 0, 0},
        {"more than 12 points clamp to 12", 200, 1, 0, 0, 0, 12, 1},
        {"sustain at the point count", 4, 3, 4, 0, 0, 4, 1},
        {"sustain beyond clamped count", 13, 3, 12, 0, 0, 12, 1},
        {"loop end at the point count", 4, 5, 0, 1, 4, 4, 1},
        {"loop start beyond the point count", 4, 5, 0, 9, 2, 4, 1},
        {"bad loop, good sustain", 3, 7, 2, 0, 3, 3, 3},
        {"bad indices with the bits off", 3, 1, 9, 9, 9, 3, 1},
    };
    for (const EnvelopeCase& c : cases) {
        SCOPED_TRACE(c.what);
        XmInstrument instrument = withOneSample();
        // pointCount is the number the header claims, apart from the four points given, which is
        // how a row can claim 200. The same envelope serves volume and panning, so both must
        // follow the same limits.
        const XmEnvelope envelope{.points = {{0, 64}, {4, 32}, {8, 16}, {12, 0}}, .flags = c.flags,
                                  .sustain = c.sustain, .loopStart = c.loopStart, .loopEnd = c.loopEnd,
                                  .pointCount = c.pointCount};
        instrument.volumeEnvelope = envelope;
        instrument.panEnvelope = envelope;
        SongPtr song(loadSongFromBytes(writeXm(moduleWith({instrument}))));
        ASSERT_NE(song, nullptr);
        const Instrument& loaded = song->instruments[0];
        EXPECT_EQ(loaded.volumePointCount, c.expectedCount);
        EXPECT_EQ(loaded.volumeEnvelopeFlags, c.expectedFlags);
        EXPECT_EQ(loaded.panPointCount, c.expectedCount);
        EXPECT_EQ(loaded.panEnvelopeFlags, c.expectedFlags);
    }
}

// The next instrument starts Q bytes after the start of this one, however little of it was read. A
// Q of 263 leaves bytes to skip and a Q of 29 leaves none; the last instrument's fade-out of 9,
// loaded as 18, shows that both were passed correctly.
TEST(ModuleInstrument, WithoutSamplesOnlyTheCountIsReadAndTheNextStartsAtQ) {
    XmInstrument empty;
    empty.headerSize = 263;  // the fields past the sample count are in the file but not read
    empty.fadeout = 100;
    empty.keymap.assign(96, 3);
    empty.volumeEnvelope = {.points = {{0, 64}, {1, 0}}, .flags = 1};
    XmInstrument next = withOneSample();
    next.fadeout = 9;
    XmInstrument shortHeader;  // Q of 29: the sample count is its last field
    SongPtr song(loadSongFromBytes(writeXm(moduleWith({empty, shortHeader, next}))));
    ASSERT_NE(song, nullptr);
    for (int i = 0; i < 2; ++i) {
        const Instrument& loaded = song->instruments[i];
        EXPECT_EQ(loaded.sampleCount, 0);
        EXPECT_EQ(loaded.fadeout, 0);
        EXPECT_EQ(loaded.keymap[0], 0);
        EXPECT_EQ(loaded.volumeEnvelopeFlags, 0);
        // With no samples, slot 0 is silent as well, so code that follows the keymap still finds a
        // sample there.
        for (Sample* sample : loaded.samples) EXPECT_EQ(sample, &silentSample);
    }
    EXPECT_EQ(song->instruments[2].fadeout, 18);
    EXPECT_EQ(song->instruments[2].samples[0]->length, 3u);
}

// A Q of 300 goes past the last header field, so the sample header lies after padding. Starting
// right after the last field instead would read that padding as the sample's length and type.
TEST(ModuleInstrument, SampleHeadersStartAtQ) {
    XmInstrument large = withOneSample();
    large.headerSize = 300;
    large.fadeout = 1;
    XmInstrument next = withOneSample();
    next.fadeout = 2;
    SongPtr song(loadSongFromBytes(writeXm(moduleWith({large, next}))));
    ASSERT_NE(song, nullptr);
    // The third frame, 30, is stored in 8 bits and widened to 16 by the factor 256, giving 7680.
    EXPECT_EQ(song->instruments[0].samples[0]->data[2], 30 * 256);
    EXPECT_EQ(song->instruments[1].fadeout, 4);
}

TEST(ModuleInstrument, SixteenSamplesLoadSeventeenFail) {
    XmInstrument sixteen;
    // Each sample's single frame is its own index, so 15 * 256 in slot 15 shows that the last one
    // allowed landed in its place.
    for (int i = 0; i < 16; ++i) sixteen.samples.push_back(XmSample{.frames = {i}});
    SongPtr song(loadSongFromBytes(writeXm(moduleWith({sixteen}))));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instruments[0].sampleCount, 16);
    EXPECT_EQ(song->instruments[0].samples[15]->data[0], 15 * 256);

    XmInstrument seventeen = sixteen;
    seventeen.samples.push_back(XmSample{.frames = {1}});
    // The failing instrument comes after one that loaded: what was built is released.
    EXPECT_EQ(loadSongFromBytes(writeXm(moduleWith({sixteen, seventeen}))), nullptr);
    // Neither the load that worked nor the one that failed may leave its stream open.
    EXPECT_EQ(openMemoryStreams(), 0);
}

}  // namespace
