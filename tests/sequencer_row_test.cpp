// Row processing: notes, instruments, key-off, the volume column and the
// row-tick effects, traced over tiny modules.
#include <gtest/gtest.h>

#include <climits>
#include <vector>

#include "sequencer/channel.h"
#include "sequencer/sequencer.h"
#include "sequencer/tick.h"
#include "sequencer/volume_column.h"
#include "tests/support/memory_stream.h"
#include "tests/support/sequencer_trace.h"
#include "tests/support/test_sequencer.h"

namespace {

// One channel, one row per tick (speed 1).
XmModule rowPerTick(std::vector<std::vector<Cell>> rows, int rowCount = 0) {
    XmModule module = sequencerModule(1, std::move(rows), rowCount);
    module.speed = 1;
    return module;
}

TEST(RowNotes, NoteInstrumentOrBoth) {
    XmModule module = rowPerTick({
        row({"C-4 01 .. ..."}),  // starts the sample at its volume and panning
        row({"... .. .. C20"}),
        row({"D-4 .. .. ..."}),  // restarts at the new pitch, keeps the volume
        row({"... 01 .. ..."}),  // resets volume and panning, no restart
    });
    module.instruments[0].samples[0].volume = 48;
    module.instruments[0].samples[0].pan = 200;
    auto trace = playTicks(module, 4);
    EXPECT_EQ(traceMismatch(trace, 0, traceTrigger, {1, 0, 1, 0}), "");
    EXPECT_EQ(traceMismatch(trace, 0, traceVolume, {48, 32, 32, 48}), "");
    EXPECT_EQ(traceMismatch(trace, 0, tracePan, {200, 200, 200, 200}), "");
    EXPECT_EQ(traceMismatch(trace, 0, tracePeriod, {4608, 4608, 4480, 4480}), "");
}

TEST(RowNotes, PeriodsFromRelativeNoteAndFinetune) {
    struct Case {
        const char* what;
        uint16_t flags;
        int8_t relativeNote;
        int8_t finetune;
        int32_t period;
    };
    const Case cases[] = {
        {"linear", linearFrequencyFlag, 0, 0, 4608},
        {"linear, an octave up, finetune -16", linearFrequencyFlag, 12, -16, 3848},
        {"linear, finetune 15 halves toward zero", linearFrequencyFlag, 0, 15, 4601},
        {"amiga", 0, 0, 0, 1712},
        {"amiga, finetune 127", 0, 0, 127, 1616},
        {"amiga, note 0 and finetune -1", 0, -48, -1, 27404},
        {"realNote wraps modulo 256", linearFrequencyFlag, -49, 0, 7680 - 64 * 255},
    };
    for (const Case& c : cases) {
        XmModule module = rowPerTick({row({"C-4 01 .. ..."})});
        module.flags = c.flags;
        module.instruments[0].samples[0].relativeNote = c.relativeNote;
        module.instruments[0].samples[0].finetune = c.finetune;
        auto trace = playTicks(module, 1);
        EXPECT_EQ(traceMismatch(trace, 0, tracePeriod, {c.period}), "") << c.what;
    }
}

TEST(RowNotes, KeyOff) {
    XmModule module = rowPerTick({
        row({"C-4 01 .. ..."}),
        row({"=== .. .. ..."}),  // no volume envelope: silent at once, fade-out starts
        row({"D-4 .. .. ..."}),  // a note without instrument stays silent
        row({"=== 01 .. ..."}),  // reset, then key-off in the same row
        row({"C-4 01 .. K05"}),  // K at the row tick, whatever its parameter
    });
    module.instruments[0].fadeout = 100;
    auto trace = playTicks(module, 5);
    EXPECT_EQ(traceMismatch(trace, 0, traceVolumeEnvelope, {64, 0, 0, 0, 0}), "");
    EXPECT_EQ(traceMismatch(trace, 0, traceFadeout, {65536, 65336, 65136, 65336, 65336}), "");
    EXPECT_EQ(traceMismatch(trace, 0, traceTrigger, {1, 0, 1, 0, 1}), "");
}

// 3xx takes neither the note nor the instrument: the new note only becomes the target.
TEST(RowNotes, TonePortamentoSlidesToTheNoteOfTheCurrentSample) {
    XmModule module = sequencerModule(1, {row({"C-4 01 .. ..."}), row({"D-4 02 .. 305"}), row({"... .. .. 300"})});
    XmInstrument octaveUp = loopedSquareInstrument();
    octaveUp.samples[0].relativeNote = 12;
    module.instruments.push_back(octaveUp);
    auto trace = playTicks(module, 18);
    std::vector<int32_t> period(6, 4608);
    for (int32_t p : {4608, 4588, 4568, 4548, 4528, 4508, 4508, 4488, 4480, 4480, 4480, 4480}) {
        period.push_back(p);
    }
    EXPECT_EQ(traceMismatch(trace, 0, tracePeriod, period), "");
    EXPECT_EQ(trace[6].channels[0].trigger, 0);
    EXPECT_EQ(trace[6].channels[0].notePeriod, 4480);
}

// The volume column's tone portamento takes the note at once and only suppresses the restart.
TEST(RowNotes, VolumeColumnTonePortamentoWithANote) {
    auto trace = playTicks(rowPerTick({row({"C-4 01 .. ..."}), row({"D-4 01 F5 ..."})}), 2);
    EXPECT_EQ(traceMismatch(trace, 0, tracePeriod, {4608, 4480}), "");
    EXPECT_EQ(traceMismatch(trace, 0, traceTrigger, {1, 0}), "");
    EXPECT_EQ(trace[1].channels[0].updateFlags & updateFrequency, updateFrequency);
}

// Cell notes 97..254 never come from a loaded module; they count as no note.
TEST(RowNotes, NotesBeyond96AreIgnored) {
    for (int note : {97, 98, 120, 254}) {
        SongPtr song(loadSongFromBytes(writeXm(rowPerTick({row({"C-4 01 .. ..."}), row({"D-4 .. .. ..."})}))));
        ASSERT_TRUE(song);
        song->patterns[0].cells[1].note = static_cast<uint8_t>(note);
        sequencerReset(testSequencer(), song.get());
        auto trace = traceTicks(song.get(), 2);
        EXPECT_EQ(traceMismatch(trace, 0, traceTrigger, {1, 0}), "") << "note " << note;
        EXPECT_EQ(traceMismatch(trace, 0, tracePeriod, {4608, 4608}), "") << "note " << note;
        EXPECT_EQ(testSequencer()->channels[0].note, 48);
    }
}

TEST(RowEffects, SampleOffset) {
    XmModule module = rowPerTick({
        row({"... .. .. 902"}),  // no note: kept for the next trigger
        row({"C-4 01 .. ..."}),
        row({"C-4 01 .. 904"}),  // 1024 is beyond the sample: no start, the voice stops
        row({"C-4 01 .. 903"}),
    });
    XmSample& sample = module.instruments[0].samples[0];
    sample.frames.assign(1000, 10);
    sample.loopLength = 1000;
    auto trace = playTicks(module, 4);
    EXPECT_EQ(trace[0].channels[0].startOffset, 512);
    EXPECT_EQ(traceMismatch(trace, 0, traceTrigger, {0, 1, 0, 1}), "");
    EXPECT_EQ(trace[1].channels[0].voicePosition, 512);
    EXPECT_EQ(trace[2].channels[0].updateFlags & updateOffsetBeyondEnd, updateOffsetBeyondEnd);
    EXPECT_EQ(trace[3].channels[0].voicePosition, 768);
}

// Jumps and breaks, in different channels of one row.
TEST(RowEffects, PositionJumpAndPatternBreak) {
    struct Case {
        const char* what;
        uint8_t order;                // where the row stands
        std::vector<Cell> cells;      // 6 channels
        SongPosition next;
    };
    const Case cases[] = {
        {"B beyond the order list", 1, row({"... .. .. B05", "...", "...", "...", "...", "..."}), {0, 0, 0}},
        {"D64 is row 0", 0, row({"... .. .. D64", "...", "...", "...", "...", "..."}), {1, 0, 0}},
        {"D in the last order goes to order 0", 2, row({"... .. .. D03", "...", "...", "...", "...", "..."}), {0, 3, 0}},
        {"B then D: order from B, row from D", 0, row({"...", "...", "... .. .. B02", "...", "...", "... .. .. D01"}), {2, 1, 0}},
        {"D then B: B wins", 0, row({"...", "...", "... .. .. D01", "...", "...", "... .. .. B02"}), {2, 0, 0}},
    };
    for (const Case& c : cases) {
        XmModule module = sequencerModule(6, {}, 4);
        module.orders = {0, 1, 2};
        module.restartPosition = 1;
        module.speed = 1;
        module.patterns.push_back(pattern({}, 4));
        module.patterns.push_back(pattern({}, 4));
        module.patterns[c.order] = pattern({c.cells}, 4);
        SongPtr song(loadSongFromBytes(writeXm(module)));
        ASSERT_TRUE(song);
        sequencerReset(testSequencer(), song.get());
        song->nextOrder = c.order;
        auto trace = traceTicks(song.get(), 2);
        EXPECT_EQ(positionMismatch({trace[1]}, {c.next}), "") << c.what;
    }
}

TEST(RowEffects, PatternLoopPlaysRowsEightToTwelveFourTimes) {
    std::vector<std::vector<Cell>> rows(16, row({"..."}));
    rows[8] = row({"... .. .. E60"});
    rows[12] = row({"... .. .. E63"});
    auto trace = playTicks(rowPerTick(rows, 16), 13 + 3 * 5 + 2);
    std::vector<SongPosition> expected;
    for (int r = 0; r <= 12; ++r) expected.push_back({0, r, 0});
    for (int pass = 0; pass < 3; ++pass) {
        for (int r = 8; r <= 12; ++r) expected.push_back({0, r, 0});
    }
    expected.push_back({0, 13, 0});
    expected.push_back({0, 14, 0});
    EXPECT_EQ(positionMismatch(trace, expected), "");
}

TEST(RowEffects, SpeedTempoAndGlobalVolume) {
    auto trace = playTicks(rowPerTick({row({"... .. .. G20"}), row({"... .. .. F20"}), row({"... .. .. G80"}),
                                       row({"... .. .. F1F"})}),
                           4);
    ASSERT_EQ(trace.size(), 4u);
    EXPECT_EQ(trace[0].globalVolume, 32);
    EXPECT_EQ(trace[1].bpm, 32);
    EXPECT_EQ(trace[1].samplesPerTick, 3445);
    EXPECT_EQ(trace[2].globalVolume, 64);
    EXPECT_EQ(trace[3].speed, 31);
}

// EEy multiplies by the speed in force when its channel runs: a speed set by
// an earlier channel of the row counts, one set by a later channel does not.
TEST(RowEffects, PatternDelayUsesTheSpeedOfEarlierChannels) {
    struct Case {
        const char* what;
        std::vector<Cell> cells;
        int rowTicks;
    };
    const Case cases[] = {
        {"delay before the speed change: 6 + 3", row({"... .. .. EE1", "... .. .. F03"}), 9},
        {"delay after the speed change: 3 + 3", row({"... .. .. F03", "... .. .. EE1"}), 6},
    };
    for (const Case& c : cases) {
        auto trace = playTicks(sequencerModule(2, {c.cells}), c.rowTicks + 1);
        std::vector<SongPosition> expected;
        for (int tick = 0; tick < c.rowTicks; ++tick) expected.push_back({0, 0, tick});
        expected.push_back({0, 1, 0});
        EXPECT_EQ(positionMismatch(trace, expected), "") << c.what;
    }
}

// E5y rewrites the shared sample record; later notes on it are tuned with y.
TEST(RowEffects, SetFinetune) {
    XmModule module = rowPerTick({row({"C-4 01 .. E5F"}), row({"C-4 01 .. ..."})});
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_TRUE(song);
    sequencerReset(testSequencer(), song.get());
    auto trace = traceTicks(song.get(), 2);
    EXPECT_EQ(traceMismatch(trace, 0, tracePeriod, {4608, 4601}), "");
    EXPECT_EQ(song->instruments[0].samples[0]->finetune, 15);
}

// The shared silentSample must stay all zero: E5y on it does nothing.
TEST(RowEffects, SetFinetuneLeavesTheSilentSampleAlone) {
    playTicks(rowPerTick({row({"C-4 05 .. E5F"}), row({"C-4 .. .. E57"})}), 2);
    EXPECT_EQ(silentSample.finetune, 0);
}

// EDy at the row tick: the voice keeps its pitch, volume and panning; the
// channel reset for the cell's instrument has still happened.
TEST(RowEffects, NoteDelayAtTheRowTick) {
    XmModule module = rowPerTick({row({"C-4 01 .. C20"}), row({"=== .. .. ..."}), row({"D-4 01 20 ED3"})});
    module.instruments[0].samples[0].pan = 90;
    module.instruments[0].fadeout = 1000;
    auto trace = playTicks(module, 3);
    const ChannelSnapshot& delayed = trace[2].channels[0];
    EXPECT_EQ(delayed.period, 4608);
    EXPECT_EQ(delayed.volume, 32);
    EXPECT_EQ(delayed.pan, 90);
    EXPECT_EQ(delayed.updateFlags & (updateVolume | updatePan | updateTrigger), 0);
    EXPECT_EQ(delayed.fadeoutVolume, 65536) << "the instrument reset cleared the key-off";
}

// The tremolo offset of the last tick stays in the volume when the effect stops.
TEST(RowEffects, TremoloOffsetKeptWhenTremoloStops) {
    XmModule module = sequencerModule(1, {row({"C-4 01 .. 7C8"}), row({"..."})});
    auto trace = playTicks(module, 7);
    EXPECT_EQ(traceMismatch(trace, 0, traceVolumeDelta, {0, 0, 0, 0, -12, -31, 0}), "");
    EXPECT_EQ(trace[6].channels[0].volume, 64 - 31);
}

// Fine, extra-fine portamento and the volume column's pan slides have no
// limit; a strange module could drive them past int32, so they stop at ±2^24.
TEST(RowEffects, UnlimitedSlidesStopFarOutsideTheirRange) {
    struct Case {
        const char* cell;
        int32_t period;
        int32_t pan;
        int32_t periodAfter;
        int32_t panAfter;
    };
    const int32_t bound = 1 << 24;
    const Case cases[] = {
        {"... .. .. E2F", INT32_MAX - 5, 0, bound, 0},
        {"... .. .. E1F", INT32_MIN + 5, 0, -bound, 0},
        {"... .. .. X2F", bound - 3, 0, bound, 0},
        {"... .. .. X1F", -bound + 3, 0, -bound, 0},
        {"... .. .. E21", 1000, 0, 1004, 0},
        {"... .. DF ...", 1000, INT32_MIN + 5, 1000, -bound},
        {"... .. EF ...", 1000, INT32_MAX - 5, 1000, bound},
        {"... .. EF ...", 1000, 250, 1000, 265},  // unclamped within the bound
    };
    for (const Case& c : cases) {
        SongPtr song(loadSongFromBytes(writeXm(rowPerTick({row({c.cell})}))));
        ASSERT_TRUE(song);
        sequencerReset(testSequencer(), song.get());
        testSequencer()->channels[0].period = c.period;
        testSequencer()->channels[0].pan = c.pan;
        song->tickHandler(sequencerFor(song.get()));
        EXPECT_EQ(testSequencer()->channels[0].period, c.periodAfter) << c.cell;
        EXPECT_EQ(testSequencer()->channels[0].pan, c.panAfter) << c.cell;
    }
}

TEST(VolumeColumn, RowTickMeanings) {
    struct Case {
        uint8_t value;
        int32_t volume;
        int32_t pan;
        uint8_t flags;
    };
    // From volume 40, pan 100, vibrato speed and depth 9.
    const Case cases[] = {
        {0x05, 40, 100, 0},
        {0x10, 0, 100, updateVolume},
        {0x30, 32, 100, updateVolume},
        {0x50, 64, 100, updateVolume},
        {0x51, 40, 100, 0},
        {0x65, 35, 100, updateVolume},
        {0x7F, 55, 100, updateVolume},
        {0x85, 35, 100, updateVolume},
        {0x9F, 55, 100, updateVolume},
        {0xC8, 40, 128, updatePan},
        {0xD3, 40, 97, updatePan},
        {0xE3, 40, 103, updatePan},
    };
    for (const Case& c : cases) {
        Channel channel{};
        channel.volume = 40;
        channel.pan = 100;
        applyVolumeColumn(&channel, c.value);
        EXPECT_EQ(channel.volume, c.volume) << std::hex << int(c.value);
        EXPECT_EQ(channel.pan, c.pan) << std::hex << int(c.value);
        EXPECT_EQ(channel.updateFlags, c.flags) << std::hex << int(c.value);
    }
}

TEST(VolumeColumn, SlidesClampAndVibratoSettings) {
    Channel channel{};
    channel.volume = 62;
    applyVolumeColumn(&channel, 0x75);
    EXPECT_EQ(channel.volume, 64);
    channel.volume = 200;  // effect C leaves volumes up to 255
    applyVolumeColumn(&channel, 0x70);
    EXPECT_EQ(channel.volume, 64);
    channel.volume = 3;
    applyVolumeColumn(&channel, 0x65);
    EXPECT_EQ(channel.volume, 0);

    channel.vibratoSpeed = 9;
    channel.vibratoDepth = 9;
    applyVolumeColumn(&channel, 0xA0);
    applyVolumeColumn(&channel, 0xB0);
    EXPECT_EQ(channel.vibratoSpeed, 0);
    EXPECT_EQ(channel.vibratoDepth, 0);
    EXPECT_EQ(channel.periodDelta, 0) << "no vibrato at the row tick";

    channel.portaSpeed = 7;
    channel.notePeriod = 1234;
    channel.updateFlags = updateTrigger | updateFrequency;
    applyVolumeColumn(&channel, 0xF0);
    EXPECT_EQ(channel.portaSpeed, 7);
    EXPECT_EQ(channel.portaTarget, 1234);
    EXPECT_EQ(channel.updateFlags, updateFrequency);
    applyVolumeColumn(&channel, 0xF3);
    EXPECT_EQ(channel.portaSpeed, 48);
}

}  // namespace
