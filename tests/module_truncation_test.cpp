// A module cut short at any byte either fails cleanly (only while its header
// is incomplete) or loads with every missing value read as zero: each field
// equals the whole module's or is empty, never garbage.
#include <gtest/gtest.h>

#include "module/loader.h"
#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"

namespace {

// Offset 336. A shorter file has lost part of the header itself, so the every-cut test then goes
// no further than whether the load succeeds and its stream is closed.
constexpr size_t patternsStart = 60 + 276;
constexpr size_t channelCountEnd = 70;  // a cut before this leaves channelCount 0: rejected
// This and the next size serve to find the first sample's data: 263 + 2 x 40 = 343 bytes after the
// start of an instrument with two samples.
constexpr size_t instrumentHeaderBytes = 263;
constexpr size_t sampleHeaderBytes = 40;

// The module that both tests cut. It mixes pattern lengths, empty and filled cells, an envelope,
// 8-bit and 16-bit samples and both loop kinds, so that cuts fall inside many sorts of field. The
// named cuts rely on its numbers: 4 rows in pattern 0, and 2 samples in the first instrument, the
// first of them 10 frames long.
XmModule fullModule() {
    XmModule module;
    module.channels = 2;
    module.orders = {0, 1, 0};
    module.restartPosition = 1;
    module.speed = 5;
    module.bpm = 140;
    module.patterns.push_back(pattern({row({"C-4 01 40 A02", "D#5 02 .. ..."}), row({"...", "=== .. 10 C20"}),
                                       row({"G-3 01 .. 0FF", "A-6 .. 2C E11"})},
                                      4));
    module.patterns.push_back(pattern({row({"C-3 02 .. F10", "..."})}, 2));

    XmInstrument first;
    // Nearly all entries are 1, so an entry lost to a cut, which reads as zero, differs from a
    // loaded one.
    first.keymap.assign(96, 1);
    first.keymap[0] = 0;
    first.volumeEnvelope = {.points = {{0, 64}, {8, 40}, {20, 10}}, .flags = 7, .sustain = 1, .loopStart = 0, .loopEnd = 2};
    first.vibratoDepth = 6;
    first.fadeout = 300;
    first.samples.push_back(XmSample{.frames = {0, 20, 40, 60, 40, 20, 0, -20, -40, -60}, .loop = xmLoopForward,
                                     .loopStart = 2, .loopLength = 5, .volume = 50});
    std::vector<int32_t> wave;
    // Runs from -30000 to 39 x 1500 - 30000 = 28500, which fits 16 bits but not 8.
    for (int32_t i = 0; i < 40; ++i) wave.push_back(i * 1500 - 30000);
    first.samples.push_back(XmSample{.frames = wave, .sixteenBit = true, .loop = xmLoopPingPong, .loopStart = 4,
                                     .loopLength = 30, .finetune = 10});
    XmInstrument second;
    second.fadeout = 7;
    second.samples.push_back(XmSample{.frames = {1, 2, 3, 4, 5, 6}, .relativeNote = 3});
    module.instruments = {first, second};
    return module;
}

// Zero passes whatever the full value is, because a missing value reads as zero; anything else
// must match exactly. Both arguments must have the same type for T to be deduced.
template <typename T>
void expectSameOrZero(T value, T full, const char* what) {
    if (value != 0) {
        EXPECT_EQ(value, full) << what;
    }
}

void expectPatternsFromFull(const Song* song, const Song* full) {
    for (int32_t p = 0; p < song->patternCount; ++p) {
        const Pattern& pattern = song->patterns[p];
        const Pattern& reference = full->patterns[p];
        // Equal row counts keep the cell index below inside the reference's array, and with 0 rows
        // the loop never touches the null cells. A failure here leaves this helper only; the
        // caller goes on.
        ASSERT_TRUE(pattern.rows == reference.rows || pattern.rows == 0) << "pattern " << p;
        EXPECT_EQ(pattern.cells == nullptr, pattern.rows == 0);
        for (int32_t i = 0; i < pattern.rows * song->channelCount; ++i) {
            const Cell& c = pattern.cells[i];
            const Cell& r = reference.cells[i];
            expectSameOrZero(c.note, r.note, "note");
            expectSameOrZero(c.instrument, r.instrument, "instrument");
            expectSameOrZero(c.volume, r.volume, "volume");
            expectSameOrZero(c.effect, r.effect, "effect");
            expectSameOrZero(c.param, r.param, "param");
        }
    }
}

void expectSampleFromFull(const Sample& sample, const Sample& reference) {
    EXPECT_LE(sample.length, reference.length);
    EXPECT_EQ(sample.data == nullptr, sample.length == 0);
    // Widened to 64 bits so that a large start and length cannot wrap round to a small sum and
    // pass.
    EXPECT_LE(uint64_t{sample.loopStart} + sample.loopLength, sample.length);
    EXPECT_TRUE(sample.loopMode == loopNone || sample.loopMode == loopForward || sample.loopMode == loopPingPong);
    // The frame just past the reference's loop may differ between the two loads, so it is not
    // compared. For the first sample that is frame 2 + 5 = 7, which still lies within its ten
    // frames.
    const uint32_t referenceGuard = reference.loopStart + reference.loopLength;
    for (uint32_t i = 0; i < sample.length; ++i) {
        if (i != referenceGuard) {
            EXPECT_EQ(sample.data[i], reference.data[i]) << "frame " << i;
        }
    }
}

void expectInstrumentsFromFull(const Song* song, const Song* full) {
    for (int32_t i = 0; i < song->instrumentCount; ++i) {
        const Instrument& instrument = song->instruments[i];
        const Instrument& reference = full->instruments[i];
        expectSameOrZero(instrument.sampleCount, reference.sampleCount, "sampleCount");
        expectSameOrZero(instrument.fadeout, reference.fadeout, "fadeout");
        expectSameOrZero(instrument.volumePointCount, reference.volumePointCount, "volumePointCount");
        expectSameOrZero(instrument.volumeEnvelopeFlags, reference.volumeEnvelopeFlags, "volumeEnvelopeFlags");
        expectSameOrZero(instrument.vibratoDepth, reference.vibratoDepth, "vibratoDepth");
        for (int n = 0; n < keymapNotes; ++n) expectSameOrZero(instrument.keymap[n], reference.keymap[n], "keymap");
        for (int s = 0; s < maxSamplesPerInstrument; ++s) {
            ASSERT_NE(instrument.samples[s], nullptr);
            // Slots from the count upwards all point to the one shared silentSample, compared here
            // by address, so no slot is ever null.
            if (s >= instrument.sampleCount) {
                EXPECT_EQ(instrument.samples[s], &silentSample);
            }
        }
        for (int s = 0; s < instrument.sampleCount; ++s)
            expectSampleFromFull(*instrument.samples[s], *reference.samples[s]);
    }
}

TEST(ModuleTruncation, EveryCutFailsCleanlyOrLoadsAPrefix) {
    const std::vector<uint8_t> bytes = writeXm(fullModule());
    SongPtr full(loadSongFromBytes(bytes));
    ASSERT_NE(full, nullptr);
    // Runs from an empty file to the whole one, both included; the last pass must load just as the
    // reference did.
    for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(testing::Message() << "cut at " << cut << " of " << bytes.size());
        SongPtr song(loadSongFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)));
        // Checks both directions: 69 bytes must fail and 70 must load, so a null song below is an
        // expected one.
        ASSERT_EQ(song != nullptr, cut >= channelCountEnd);
        if (!song) continue;
        EXPECT_EQ(openMemoryStreams(), 0);
        if (cut < patternsStart) continue;  // header values themselves partial
        EXPECT_EQ(song->patternCount, full->patternCount);
        EXPECT_EQ(song->instrumentCount, full->instrumentCount);
        expectPatternsFromFull(song.get(), full.get());
        expectInstrumentsFromFull(song.get(), full.get());
    }
}

TEST(ModuleTruncation, NamedCuts) {
    const XmModule module = fullModule();
    const std::vector<uint8_t> bytes = writeXm(module);
    XmModule patternsOnly = module;
    patternsOnly.instruments.clear();
    // Instruments come last in the file, so the size without them is the offset at which the first
    // one starts.
    const size_t firstInstrument = writeXm(patternsOnly).size();
    const size_t firstSampleData = firstInstrument + instrumentHeaderBytes + 2 * sampleHeaderBytes;

    struct Cut {
        const char* what;
        size_t at;
        bool loads;
        int32_t firstPatternRows;
        int32_t firstInstrumentSamples;
        uint32_t firstSampleLength;
    };
    // The first sample has one byte per frame, so 4 bytes of its data give 4 frames. A cut 100
    // bytes into the instrument header still leaves the sample count of 2, but the lengths stand
    // in the sample headers after it and read as zero. One byte short costs only the last sample
    // of the second instrument, so the first keeps its 10 frames.
    const Cut cuts[] = {
        {"inside the signature", 10, false, 0, 0, 0},
        {"after the signature", 17, false, 0, 0, 0},
        {"after the channel count: no module patterns, order 0 gets 64 rows", channelCountEnd, true, 64, 0, 0},
        {"at the first pattern header", patternsStart, true, 0, 0, 0},
        {"inside the first pattern header", patternsStart + 6, true, 0, 0, 0},
        {"inside the first pattern's cells", patternsStart + 12, true, 4, 0, 0},
        {"at the first instrument", firstInstrument, true, 4, 0, 0},
        {"inside the instrument header", firstInstrument + 100, true, 4, 2, 0},
        {"inside the sample headers: no data left", firstInstrument + instrumentHeaderBytes + 50, true, 4, 2, 0},
        {"inside the first sample's data", firstSampleData + 4, true, 4, 2, 4},
        {"one byte short", bytes.size() - 1, true, 4, 2, 10},
    };
    for (const Cut& cut : cuts) {
        SCOPED_TRACE(cut.what);
        SongPtr song(loadSongFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut.at)));
        ASSERT_EQ(song != nullptr, cut.loads);
        if (!song) continue;
        EXPECT_EQ(song->patterns[0].rows, cut.firstPatternRows);
        // With no instruments there is no element 0 to look at, so such a row has to expect no
        // samples.
        if (song->instrumentCount == 0) {
            EXPECT_EQ(cut.firstInstrumentSamples, 0);
            continue;
        }
        const Instrument& instrument = song->instruments[0];
        EXPECT_EQ(instrument.sampleCount, cut.firstInstrumentSamples);
        // Valid with a sample count of 0 too: slot 0 is then the silent sample, and the rows
        // expect length 0.
        EXPECT_EQ(instrument.samples[0]->length, cut.firstSampleLength);
    }
}

}  // namespace
