// The tick driver: tempo, the song position through rows and orders, and the
// limits a strange module can reach (rows beyond a pattern, patterns without
// rows, a restart position or order entry that names nothing).
#include <gtest/gtest.h>

#include <vector>

#include "sequencer/channel.h"
#include "sequencer/sequencer.h"
#include "sequencer/tick.h"
#include "tests/support/memory_stream.h"
#include "tests/support/sequencer_trace.h"
#include "tests/support/test_sequencer.h"

namespace {

TEST(SetBpm, FramesPerTick) {
    struct Case {
        int bpm;
        int32_t storedBpm;
        int32_t frames;
    };
    // The length is 110250 / bpm with the fraction dropped: 110250 / 32 is 3445.3 and gives 3445,
    // 110250 / 32767 is 3.36 and gives 3. Zero and negative tempos must be stored as 125, so they
    // also give 882.
    const Case cases[] = {
        {125, 125, 882}, {150, 150, 735}, {32, 32, 3445}, {255, 255, 432}, {1, 1, 110250},
        {32767, 32767, 3},
        {0, 125, 882},   {-7, 125, 882},  // only a song header can give these
    };
    for (const Case& c : cases) {
        Song song{};
        setBpm(sequencerFor(&song), c.bpm);
        EXPECT_EQ(song.bpm, c.storedBpm) << "bpm " << c.bpm;
        EXPECT_EQ(song.samplesPerTick, c.frames) << "bpm " << c.bpm;
    }
}

// A tick lasts 2.5 / bpm seconds, truncated, for every tempo a header can hold.
TEST(SetBpm, EveryTempoGivesTheTruncatedTickLength) {
    Song song{};
    for (int bpm = 1; bpm <= 32767; ++bpm) {
        setBpm(sequencerFor(&song), bpm);
        // ASSERT ends the sweep at the first wrong tempo instead of reporting thousands of them.
        ASSERT_EQ(song.samplesPerTick, 110250 / bpm) << "bpm " << bpm;
    }
}

// Positions of consecutive rows, each lasting ticksPerRow ticks.
std::vector<SongPosition> rowsAtSpeed(const std::vector<std::pair<int32_t, int32_t>>& rows,
                                      int ticksPerRow) {
    std::vector<SongPosition> positions;
    for (auto [order, row] : rows) {
        // Ticks count from 0 within each row, so one row at 18 ticks gives ticks 0..17. The first
        // number of a position is the index into the order list, not the pattern found there.
        for (int tick = 0; tick < ticksPerRow; ++tick) positions.push_back({order, row, tick});
    }
    return positions;
}

XmModule fourRowModule(std::vector<uint8_t> orders, int patternCount) {
    XmModule module = sequencerModule(2, {}, 4);
    // Starts at 1 because the module already has pattern 0.
    for (int i = 1; i < patternCount; ++i) module.patterns.push_back(pattern({}, 4));
    module.orders = std::move(orders);
    return module;
}

TEST(SongTick, RowsAndOrdersAdvanceAtTheSpeedAndLoopToTheRestartPosition) {
    XmModule module = fourRowModule({0, 1, 0}, 2);
    module.restartPosition = 1;
    // Fourteen rows of 6 ticks. After the last row of order 2 the song goes on at order 1, the
    // restart position, and not at order 0.
    std::vector<SongPosition> expected = rowsAtSpeed(
        {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {2, 0}, {2, 1}, {2, 2},
         {2, 3}, {1, 0}, {1, 1}},
        6);
    auto trace = playTicks(module, static_cast<int>(expected.size()));
    EXPECT_EQ(positionMismatch(trace, expected), "");
}

TEST(SongTick, SpeedZeroMakesEveryTickARowTick) {
    // With F00 each tick starts a new row, so the tick number stays 0 and the fifth tick is
    // already back at row 0.
    XmModule module = sequencerModule(1, {row({"... .. .. F00"})}, 4);
    auto trace = playTicks(module, 5);
    EXPECT_EQ(positionMismatch(trace, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 0, 0}}), "");
}

// EE2 at speed 6: 18 ticks, row effects once, the running effects on ticks 1..17.
TEST(SongTick, PatternDelayLengthensOneRow) {
    XmModule module = sequencerModule(3, {row({"... .. .. EE2", "C-4 01 .. E11", "C-4 01 .. A01"})}, 4);
    auto trace = playTicks(module, 24);
    // The tick number runs on through the delay, (2 + 1) * 6 = 18 ticks, and doesn't return to 0
    // at ticks 6 and 12. The row after it has the usual 6.
    std::vector<SongPosition> expected = rowsAtSpeed({{0, 0}}, 18);
    for (int tick = 0; tick < 6; ++tick) expected.push_back({0, 1, tick});
    EXPECT_EQ(positionMismatch(trace, expected), "");
    // E11 moves the period by 4 once; applied again at ticks 6 and 12 it would have moved it by
    // 12.
    EXPECT_EQ(trace[17].channels[1].period, 4608 - 4);
    // A01 takes 1 off on each of ticks 1..17, which leaves 47. Leaving out ticks 6 and 12 would
    // leave 49.
    EXPECT_EQ(trace[17].channels[2].volume, 64 - 17);
}

TEST(SongTick, BreakBeyondTheNextPatternsEndMovesToTheFollowingOrder) {
    XmModule module = fourRowModule({0, 1, 0}, 2);
    // D10 asks for a row past the four that the pattern at order 1 has, so play enters order 2 at
    // row 0. Order 2 plays pattern 0 and would break again, but the 12 ticks end before that.
    module.patterns[0] = pattern({row({"... .. .. D10", "..."})}, 4);
    auto trace = playTicks(module, 12);
    EXPECT_EQ(positionMismatch(trace, rowsAtSpeed({{0, 0}, {2, 0}}, 6)), "");
}

TEST(SongTick, PatternsWithoutRowsAreSkipped) {
    XmModule module = fourRowModule({0, 1, 0}, 1);
    // Becomes pattern 1, the one order 1 names. Skipping it takes no tick: tick 24 is already row
    // 0 of order 2.
    module.patterns.push_back(XmPattern{.rows = 0});
    auto trace = playTicks(module, 5 * 6);
    EXPECT_EQ(positionMismatch(trace, rowsAtSpeed({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {2, 0}}, 6)), "");
}

TEST(SongTick, NoRowAnywhereProcessesNoChannelAndGoesOn) {
    XmModule module = sequencerModule(1, {}, 4);
    module.patterns[0] = XmPattern{.rows = 0};
    auto trace = playTicks(module, 13);
    ASSERT_EQ(trace.size(), 13u);
    // The tick number still runs 0..5 and starts over while order and row stay at 0; 13 ticks
    // reach the start of a third round.
    EXPECT_EQ(positionMismatch(trace, rowsAtSpeed({{0, 0}, {0, 0}}, 6)), "");
    EXPECT_EQ(traceMismatch(trace, 0, traceFlags, std::vector<int32_t>(13, 0)), "");
}

// The loader keeps both in range; the lookup still guards them.
TEST(SongTick, PositionsNamingNothingPlayNoCells) {
    SongPtr song(loadSongFromBytes(writeXm(fourRowModule({0, 0}, 1))));
    ASSERT_TRUE(song);
    // Changed after loading, because the loader wouldn't let the value through. Order 1 is then
    // passed over and the song wraps to order 0.
    song->orderTable[1] = 200;  // beyond patternCount: counts as a pattern without rows
    sequencerReset(testSequencer(), song.get());
    auto trace = traceTicks(song.get(), 5 * 6);
    EXPECT_EQ(positionMismatch(trace, rowsAtSpeed({{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 0}}, 6)), "");

    // The song has two orders, so 300 lies far beyond the list. Order 0 takes 24 of the 48 ticks,
    // order 1 is still skipped, and the rest is spent at order 300, where there are no cells.
    song->restartPosition = 300;
    sequencerReset(testSequencer(), song.get());
    trace = traceTicks(song.get(), 8 * 6);
    EXPECT_EQ(trace.back().order, 300);
    EXPECT_EQ(currentRowCells(song.get()), nullptr);
    // A marker: it survives only if no tick writes the channel's flags. Seven ticks at speed 6
    // include at least one tick 0, so the start of a row is covered as well.
    testSequencer()->channels[0].updateFlags = 0x40;  // no bit the sequencer uses
    traceTicks(song.get(), 7);
    EXPECT_EQ(testSequencer()->channels[0].updateFlags, 0x40) << "no channel is processed";
}

TEST(SongTick, HeaderTempoBelowOnePlaysAt125) {
    for (int bpm : {0, -300}) {
        XmModule module = sequencerModule(1, {}, 4);
        module.bpm = static_cast<int16_t>(bpm);
        auto trace = playTicks(module, 1);
        ASSERT_EQ(trace.size(), 1u);
        EXPECT_EQ(trace[0].bpm, 125) << "header bpm " << bpm;
        EXPECT_EQ(trace[0].samplesPerTick, 882) << "header bpm " << bpm;
    }
}

TEST(SongTick, FirstNoteWithoutInstrumentStaysSilent) {
    auto trace = playTicks(sequencerModule(1, {row({"C-4 .. .. ..."})}), 2);
    // The note sets the period, but without an instrument nothing gives the channel its start
    // state, so the fadeout and the envelope stay at 0 instead of 65536 and 64.
    EXPECT_EQ(traceMismatch(trace, 0, traceFadeout, {0, 0}), "");
    EXPECT_EQ(traceMismatch(trace, 0, traceVolumeEnvelope, {0, 0}), "");
    EXPECT_EQ(traceMismatch(trace, 0, tracePeriod, {4608, 4608}), "");
}

TEST(SongTick, MissingInstrumentSelectsTheSilentOnesUntilTheNextInstrument) {
    XmModule module = sequencerModule(1, {row({"C-4 05 .. ..."}), row({"D-4 .. .. ..."}), row({"E-4 01 .. ..."})});
    // One tick per row, so the three handler calls below each play one row and the channel can be
    // looked at in between.
    module.speed = 1;
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_TRUE(song);
    sequencerReset(testSequencer(), song.get());
    for (int rowIndex = 0; rowIndex < 3; ++rowIndex) {
        song->tickHandler(sequencerFor(song.get()));
        ChannelSelection selection = selectChannelSample(song.get(), &testSequencer()->channels[0]);
        bool silent = rowIndex < 2;
        // Compared by address: the selection must be the shared silent objects themselves, not
        // just something with no sound. Row 1 names no instrument and keeps them; row 2 names
        // instrument 1 and leaves them.
        EXPECT_EQ(selection.sample == &silentSample, silent) << "row " << rowIndex;
        EXPECT_EQ(selection.instrument == &silentInstrument, silent) << "row " << rowIndex;
        EXPECT_EQ(testSequencer()->channels[0].volume, silent ? 0 : 64) << "row " << rowIndex;
    }
}

TEST(ResetChannel, StartStateAndKeptPhases) {
    Sample sample{};
    sample.volume = 40;
    sample.pan = 200;
    struct Case {
        uint8_t waveControl;
        int8_t vibratoPos;
        int8_t tremoloPos;
    };
    // The low four bits of waveControl belong to vibrato, the high four to tremolo, and bit 2 of
    // each half keeps the phase. 0x73 has it only in the high half (7), so tremolo keeps -7 and
    // vibrato returns to 0; 0x37 is the reverse.
    const Case cases[] = {{0x00, 0, 0}, {0x04, 9, 0}, {0x40, 0, -7}, {0x73, 0, -7}, {0x37, 9, 0}};
    for (const Case& c : cases) {
        Channel channel{};
        channel.waveControl = c.waveControl;
        // Nonzero start values, so that a kept phase can be told from a cleared one.
        channel.vibratoPos = 9;
        channel.tremoloPos = -7;
        channel.keyOff = 1;
        channel.tremorCounter = 3;
        channel.autoVibratoPos = 100;
        channel.volumeEnvelopeValue = 77;
        resetChannel(&channel, &sample);
        EXPECT_EQ(channel.vibratoPos, c.vibratoPos) << "waveControl " << int(c.waveControl);
        EXPECT_EQ(channel.tremoloPos, c.tremoloPos) << "waveControl " << int(c.waveControl);
        EXPECT_EQ(channel.volume, 40);
        EXPECT_EQ(channel.pan, 200);
        EXPECT_EQ(channel.volumeEnvelopeLevel, 64);
        EXPECT_EQ(channel.panEnvelopeLevel, 32);
        EXPECT_EQ(channel.fadeoutVolume, 65536);
        EXPECT_EQ(channel.keyOff, 0);
        EXPECT_EQ(channel.tremorCounter, 0);
        EXPECT_EQ(channel.autoVibratoPos, 0);
        EXPECT_EQ(channel.volumeEnvelopeValue, 77) << "left for the first envelope step";
        // Exact equality: no other flag may be set.
        EXPECT_EQ(channel.updateFlags, updateVolume | updatePan);
    }
}

}  // namespace
