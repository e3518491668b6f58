/*
 * Runs a song tick by tick on the shared test sequencer and copies its state into plain snapshots,
 * which the comparison functions then check against expected values. playTicks does the whole
 * path: write the module, load it, reset the sequencer, trace. The copies hold no pointers into
 * the song, so a trace outlives it.
 */
#include "tests/support/sequencer_trace.h"
#include "tests/support/test_sequencer.h"

#include <gtest/gtest.h>

#include <sstream>

#include "mixer/voice.h"
#include "sequencer/channel.h"
#include "sequencer/sequencer.h"
#include "tests/support/memory_stream.h"

namespace {

ChannelSnapshot snapshotChannel(const Channel& c) {
    ChannelSnapshot s{};
    s.period = c.period;
    s.periodDelta = c.periodDelta;
    s.volume = c.volume;
    s.volumeDelta = c.volumeDelta;
    s.pan = c.pan;
    s.volumeEnvelopeLevel = c.volumeEnvelopeLevel;
    s.panEnvelopeLevel = c.panEnvelopeLevel;
    s.fadeoutVolume = c.fadeoutVolume;
    s.updateFlags = c.updateFlags;
    s.trigger = (c.updateFlags & updateTrigger) != 0 ? 1 : 0;
    s.notePeriod = c.notePeriod;
    // A channel with no voice yields -1 in the three voice fields, so a missing voice reads
    // differently from voice 0 or position 0.
    s.voiceIndex = c.voice != nullptr ? c.voice->index : -1;
    s.startOffset = c.voice != nullptr ? static_cast<int32_t>(c.voice->startOffset) : -1;
    s.voicePosition = c.voice != nullptr ? c.voice->position : -1;
    return s;
}

std::string where(const TickSnapshot& snapshot, size_t index) {
    std::ostringstream text;
    text << "tick #" << index << " (order " << snapshot.order << ", row " << snapshot.row
         << ", tick " << snapshot.tick << ")";
    return text.str();
}

}  // namespace

std::vector<TickSnapshot> traceTicks(Song* song, int count) {
    std::vector<TickSnapshot> trace;
    // Clamped to the size of the sequencer's channel table, which is indexed below.
    int channelCount = song->channelCount < channelTableSize ? song->channelCount : channelTableSize;
    for (int i = 0; i < count; ++i) {
        // The tick number is read before the handler runs, but order and row after it, so a move
        // to another row made by the handler shows in this tick's snapshot.
        int32_t tick = song->tick;
        song->tickHandler(sequencerFor(song));
        TickSnapshot snapshot{song->order, song->row, tick, song->speed, song->bpm,
                              song->samplesPerTick, song->globalVolume, {}};
        // sequencerFor returned this same sequencer, so these are the channels the handler just
        // worked on.
        for (int c = 0; c < channelCount; ++c)
            snapshot.channels.push_back(snapshotChannel(testSequencer()->channels[c]));
        trace.push_back(snapshot);
    }
    return trace;
}

std::string traceMismatch(const std::vector<TickSnapshot>& trace, int channel, TraceField field,
                          const std::vector<int32_t>& expected) {
    // A longer trace is fine: with 12 ticks traced and 6 values expected, only the first 6 are
    // compared. A shorter one fails before any value is looked at.
    if (trace.size() < expected.size()) return "trace shorter than the expected values";
    for (size_t i = 0; i < expected.size(); ++i) {
        if (channel >= static_cast<int>(trace[i].channels.size())) return "no such channel";
        // The field carries a pointer to member, so this one loop serves whichever snapshot field
        // the test names.
        int32_t actual = trace[i].channels[channel].*field.member;
        if (actual != expected[i]) {
            std::ostringstream text;
            text << where(trace[i], i) << " channel " << channel << ": " << field.name << " "
                 << actual << ", expected " << expected[i];
            return text.str();
        }
    }
    return "";
}

std::string positionMismatch(const std::vector<TickSnapshot>& trace,
                             const std::vector<SongPosition>& expected) {
    if (trace.size() < expected.size()) return "trace shorter than the expected positions";
    for (size_t i = 0; i < expected.size(); ++i) {
        const TickSnapshot& s = trace[i];
        const SongPosition& e = expected[i];
        if (s.order != e.order || s.row != e.row || s.tick != e.tick) {
            std::ostringstream text;
            text << where(s, i) << ", expected order " << e.order << ", row " << e.row << ", tick "
                 << e.tick;
            return text.str();
        }
    }
    return "";
}

XmInstrument loopedSquareInstrument() {
    XmSample sample;
    // Sixteen frames at 64, then sixteen at -64; the loop below covers all 32, so the wave repeats
    // without a gap.
    for (int i = 0; i < 32; ++i) sample.frames.push_back(i < 16 ? 64 : -64);
    sample.loop = xmLoopForward;
    sample.loopStart = 0;
    sample.loopLength = 32;
    XmInstrument instrument;
    instrument.samples.push_back(sample);
    return instrument;
}

XmModule sequencerModule(int channelCount, std::vector<std::vector<Cell>> rows, int rowCount) {
    XmModule module;
    module.channels = static_cast<int16_t>(channelCount);
    // A rowCount of 0 leaves the length to pattern(), which gives at least 64 rows.
    module.patterns.push_back(pattern(std::move(rows), rowCount));
    module.instruments.push_back(loopedSquareInstrument());
    return module;
}

std::vector<TickSnapshot> playTicks(const XmModule& module, int count) {
    SongPtr song(loadSongFromBytes(writeXm(module)));
    if (!song) {
        ADD_FAILURE() << "the test module does not load";
        return {};
    }
    // The sequencer is kept between tests, so it is reset to this song before the first tick is
    // traced.
    sequencerReset(testSequencer(), song.get());
    return traceTicks(song.get(), count);
}
