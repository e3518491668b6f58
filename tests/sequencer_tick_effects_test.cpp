// The running effects over the ticks of a row, traced tick by tick over
// one-channel modules at speed 6. The first traced tick is the row tick of row 0.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencer/channel.h"
#include "sequencer/sequencer.h"
#include "tests/support/memory_stream.h"
#include "tests/support/sequencer_trace.h"
#include "tests/support/test_sequencer.h"

namespace {

struct TickCase {
    const char* what;
    std::vector<const char*> rows;  // channel 0 of rows 0, 1, ...
    TraceField field;
    std::vector<int32_t> expected;  // from the row tick of row 0
    uint16_t flags = linearFrequencyFlag;
};

XmModule oneChannel(const std::vector<const char*>& rows, uint16_t flags) {
    std::vector<std::vector<Cell>> cells;
    for (const char* text : rows) cells.push_back({cell(text)});
    XmModule module = sequencerModule(1, cells);
    module.flags = flags;
    return module;
}

// n copies of value, for the ticks of a row where nothing changes.
std::vector<int32_t> repeat(int32_t value, int n) { return std::vector<int32_t>(n, value); }

std::vector<int32_t> join(std::vector<std::vector<int32_t>> parts) {
    std::vector<int32_t> all;
    for (auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

void expectTrace(const TickCase& c) {
    auto trace = playTicks(oneChannel(c.rows, c.flags), static_cast<int>(c.expected.size()));
    EXPECT_EQ(traceMismatch(trace, 0, c.field, c.expected), "") << c.what;
}

TEST(TickEffects, PitchEffects) {
    const TickCase cases[] = {
        {"arpeggio 037, linear: +3 and +7 semitones", {"C-4 01 .. 037"}, tracePeriodDelta,
         {0, 192, 448, 0, 192, 448}},
        {"arpeggio 037, amiga", {"C-4 01 .. 037"}, tracePeriodDelta, {0, -273, -570, 0, -273, -570}, 0},
        {"portamento down has no limit", {"C-4 01 .. 2FF"}, tracePeriod, {4608, 5628, 6648, 7668, 8688, 9708}},
        {"portamento up stops at 56", {"B-7 01 .. 110"}, tracePeriod, {113, 56, 56, 56, 56, 56}, 0},
        {"vibrato 48F, the phase advances after the row tick", {"C-4 01 .. 48F"}, tracePeriodDelta,
         {0, 0, -84, -116, -84, 0}},
        {"volume column vibrato", {"C-4 01 A8 ...", "... .. BF ..."}, tracePeriodDelta,
         join({repeat(0, 6), {0, 0, -84, -116, -84, 0}})},
        {"tone portamento 3xx without a speed does not move", {"C-4 01 .. ...", "D-4 .. .. 300"},
         tracePeriod, repeat(4608, 12)},
        {"volume column tone portamento slides without a note",
         {"C-4 01 .. ...", "D-4 .. .. 300", "... .. F5 ..."}, tracePeriod,
         join({repeat(4608, 12), {4608, 4480, 4480, 4480, 4480, 4480}})},
    };
    for (const TickCase& c : cases) expectTrace(c);
}

TEST(TickEffects, VolumeEffects) {
    const TickCase cases[] = {
        {"A4F: the high nibble wins", {"C-4 01 .. C20", "... .. .. A4F"}, traceVolume,
         join({repeat(32, 6), {32, 36, 40, 44, 48, 52}})},
        {"volume column 62 slides on every tick", {"C-4 01 62 ..."}, traceVolume, {62, 60, 58, 56, 54, 52}},
        {"volume column 82 slides once", {"C-4 01 82 ..."}, traceVolume, repeat(62, 6)},
        {"tremolo 7C8", {"C-4 01 30 7C8"}, traceVolumeDelta, {0, 0, 29, 22, -12, -31}},
        {"tremor T21: three ticks on, two off", {"C-4 01 .. T21", "... .. .. T00"}, traceVolumeDelta,
         {0, 0, 0, -64, -64, 0, 0, 0, -64, -64, 0, 0}},
        {"tremor never set is silent", {"C-4 01 .. T00"}, traceVolumeDelta, repeat(-64, 6)},
        {"EC3 cuts at tick 3", {"C-4 01 .. EC3"}, traceVolume, {64, 64, 64, 0, 0, 0}},
        {"EC7 at speed 6 never cuts", {"C-4 01 .. EC7", "..."}, traceVolume, repeat(64, 7)},
        {"EC0 never cuts", {"C-4 01 .. EC0"}, traceVolume, repeat(64, 6)},
        {"retrigger mode 6: 2v/3", {"C-4 01 .. R63"}, traceVolume, {64, 64, 64, 42, 42, 42}},
        {"retrigger mode 14: 3v/2, clamped", {"C-4 01 .. RE3"}, traceVolume, repeat(64, 6)},
        {"retrigger mode 7: v/2", {"C-4 01 11 R73"}, traceVolume, {1, 1, 1, 0, 0, 0}},
    };
    for (const TickCase& c : cases) expectTrace(c);
}

TEST(TickEffects, PanningEffects) {
    const TickCase cases[] = {
        {"Pxy slides, P00 uses the memory", {"C-4 01 .. P20", "... .. .. P00", "... .. .. P03"}, tracePan,
         {128, 130, 132, 134, 136, 138, 138, 140, 142, 144, 146, 148, 148, 145, 142, 139, 136, 133}},
        {"Pxy stops at 255", {"C-4 01 .. 8F0", "... .. .. PF0"}, tracePan,
         join({repeat(240, 6), {240, 255, 255, 255, 255, 255}})},
        {"volume column pan slide", {"C-4 01 D2 ..."}, tracePan, {126, 124, 122, 120, 118, 116}},
    };
    for (const TickCase& c : cases) expectTrace(c);
}

TEST(TickEffects, Retriggers) {
    const TickCase cases[] = {
        {"E93: tick 3 only", {"C-4 01 .. E93", "..."}, traceTrigger,
         join({{1, 0, 0, 1, 0, 0}, repeat(0, 6)})},
        {"R01: every later tick, never the row tick", {"C-4 01 .. ...", "... .. .. R01"}, traceTrigger,
         join({{1, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 1}})},
        {"R63 restarts at tick 3", {"C-4 01 .. R63"}, traceTrigger, {1, 0, 0, 1, 0, 0}},
    };
    for (const TickCase& c : cases) expectTrace(c);
}

// E93 with a pattern delay EE1: the row lasts 12 ticks and tick keeps counting.
TEST(TickEffects, RetriggerSeesThePatternDelayTicks) {
    XmModule module = sequencerModule(2, {row({"C-4 01 .. E93", "... .. .. EE1"})});
    auto trace = playTicks(module, 12);
    EXPECT_EQ(traceMismatch(trace, 0, traceTrigger, {1, 0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0}), "");
}

// The note, its instrument reset and the volume column start at tick y; on
// every other tick the voice gets its frequency only (from the auto-vibrato).
// A sliding volume column runs its later-tick part and then, with the note,
// its row-tick part: twice on tick y (the reset in between restores the volume).
TEST(TickEffects, NoteDelay) {
    const std::vector<const char*> rows = {"C-4 01 .. C30", "D-4 .. 62 ED3"};
    auto trace = playTicks(oneChannel(rows, linearFrequencyFlag), 12);
    const int32_t all = updateFrequency | updateVolume | updatePan | updateTrigger;
    EXPECT_EQ(traceMismatch(trace, 0, traceVolume, join({repeat(48, 6), {48, 46, 44, 62, 60, 58}})), "");
    std::vector<int32_t> flags;
    for (size_t i = 6; i < trace.size(); ++i) flags.push_back(trace[i].channels[0].updateFlags);
    EXPECT_EQ(flags, (std::vector<int32_t>{updateFrequency, updateFrequency, updateFrequency, all,
                                           updateFrequency, updateFrequency}));
    EXPECT_EQ(traceMismatch(trace, 0, tracePeriod, join({repeat(4608, 9), repeat(4480, 3)})), "");
}

TEST(TickEffects, PortamentoUpRaisesAPeriodBelow56) {
    // B-7 two octaves up (realNote 119) with finetune 8: the linear period 60. E1F then takes it below 56.
    XmModule module = oneChannel({"B-7 01 .. 102", "... .. .. E1F", "... .. .. 100"}, linearFrequencyFlag);
    module.instruments[0].samples[0].relativeNote = 24;
    module.instruments[0].samples[0].finetune = 8;
    auto trace = playTicks(module, 18);
    EXPECT_EQ(traceMismatch(trace, 0, tracePeriod,
                            join({{60, 56, 56, 56, 56, 56}, repeat(-4, 6), {-4, 56, 56, 56, 56, 56}})),
              "");
}

TEST(TickEffects, GlobalVolumeSlide) {
    auto trace = playTicks(oneChannel({"... .. .. G3C", "... .. .. H20", "... .. .. H0F", "... .. .. H00"},
                                      linearFrequencyFlag),
                           24);
    std::vector<int32_t> global;
    for (const TickSnapshot& s : trace) global.push_back(s.globalVolume);
    EXPECT_EQ(global, join({repeat(60, 6), {60, 62, 64, 64, 64, 64}, {64, 49, 34, 19, 4, 0},
                            {0, 0, 0, 0, 0, 0}}));
}

TEST(TickEffects, AutoVibratoOnEveryTick) {
    XmModule module = oneChannel({"C-4 01 .. ..."}, linearFrequencyFlag);
    module.instruments[0].vibratoDepth = 15;
    module.instruments[0].vibratoRate = 64;
    auto trace = playTicks(module, 6);
    EXPECT_EQ(traceMismatch(trace, 0, tracePeriodDelta, {0, 14, 0, -15, 0, 14}), "");
    for (const TickSnapshot& s : trace) EXPECT_TRUE(s.channels[0].updateFlags & updateFrequency);
}

// Hxy remembers its parameter in the song, not in the channel: H00 on another
// channel slides with it.
TEST(TickEffects, GlobalVolumeSlideMemoryBelongsToTheSong) {
    XmModule module = sequencerModule(2, {row({"... .. .. G20", "..."}), row({"... .. .. H20", "..."}),
                                          row({"...", "... .. .. H00"})});
    auto trace = playTicks(module, 18);
    std::vector<int32_t> global;
    for (const TickSnapshot& s : trace) global.push_back(s.globalVolume);
    EXPECT_EQ(global, join({repeat(32, 6), {32, 34, 36, 38, 40, 42}, {42, 44, 46, 48, 50, 52}}));
}

// An instrument vibrato type above 3 has no waveform; the rest of the
// auto-vibrato (frequency bit, phase) runs as usual.
TEST(TickEffects, AutoVibratoTypeAbove3HasNoWaveform) {
    XmModule module = oneChannel({"C-4 01 .. ..."}, linearFrequencyFlag);
    module.instruments[0].vibratoType = 4;
    module.instruments[0].vibratoDepth = 15;
    module.instruments[0].vibratoRate = 64;
    auto trace = playTicks(module, 6);
    EXPECT_EQ(traceMismatch(trace, 0, tracePeriodDelta, repeat(0, 6)), "");
    for (const TickSnapshot& s : trace) EXPECT_TRUE(s.channels[0].updateFlags & updateFrequency);
}

// E1F on every tick for ever: the period falls by 60 per tick, exactly, until
// it stops at -2^24 instead of overflowing.
TEST(TickEffects, FinePortamentoRunsToItsBound) {
    XmModule module = sequencerModule(1, {row({"C-4 01 .. ..."})}, 1);
    module.patterns.push_back(pattern({row({"... .. .. E1F"})}, 1));
    module.orders = {0, 1};
    module.restartPosition = 1;
    module.speed = 1;
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_TRUE(song);
    sequencerReset(testSequencer(), song.get());
    for (int tick = 0; tick <= 1000; ++tick) song->tickHandler(sequencerFor(song.get()));
    EXPECT_EQ(testSequencer()->channels[0].period, 4608 - 60 * 1000);
    for (int tick = 0; tick < 300000; ++tick) song->tickHandler(sequencerFor(song.get()));
    EXPECT_EQ(testSequencer()->channels[0].period, -(1 << 24));
}

}  // namespace
