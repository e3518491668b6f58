// Per-tick traces of the sequencer, for tests: run a song tick by tick and
// compare one channel field (or the song position) with the expected values,
// naming the order, row, tick and channel of the first difference.
//
//   SongPtr song(loadSongFromBytes(writeXm(module)));
//   sequencerReset(testSequencer(), song.get());
//   auto trace = traceTicks(song.get(), 12);
//   EXPECT_EQ(traceMismatch(trace, 0, tracePeriod, {4608, 4608, 4416, ...}), "");
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/song.h"
#include "tests/support/test_sequencer.h"
#include "tests/support/xm_writer.h"

struct ChannelSnapshot {
    int32_t period;
    int32_t periodDelta;
    int32_t volume;
    int32_t volumeDelta;
    int32_t pan;
    int32_t volumeEnvelopeLevel;
    int32_t panEnvelopeLevel;
    int32_t fadeoutVolume;
    int32_t updateFlags;
    int32_t trigger;         // 1 when the tick asked for a trigger
    int32_t notePeriod;
    int32_t voiceIndex;      // the voice the channel is bound to after the tick
    int32_t startOffset;     // that voice's pending start offset
    int32_t voicePosition;   // that voice's read position, whole frames
};

// State after one tick; order, row and tick name the tick that ran.
struct TickSnapshot {
    int32_t order;
    int32_t row;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t samplesPerTick;
    int32_t globalVolume;
    std::vector<ChannelSnapshot> channels;
};

// Runs the song's tick handler count times from its current state.
std::vector<TickSnapshot> traceTicks(Song* song, int count);

struct TraceField {
    const char* name;
    int32_t ChannelSnapshot::*member;
};
constexpr TraceField tracePeriod{"period", &ChannelSnapshot::period};
constexpr TraceField tracePeriodDelta{"periodDelta", &ChannelSnapshot::periodDelta};
constexpr TraceField traceVolume{"volume", &ChannelSnapshot::volume};
constexpr TraceField traceVolumeDelta{"volumeDelta", &ChannelSnapshot::volumeDelta};
constexpr TraceField tracePan{"pan", &ChannelSnapshot::pan};
constexpr TraceField traceVolumeEnvelope{"volumeEnvelopeLevel", &ChannelSnapshot::volumeEnvelopeLevel};
constexpr TraceField tracePanEnvelope{"panEnvelopeLevel", &ChannelSnapshot::panEnvelopeLevel};
constexpr TraceField traceFadeout{"fadeoutVolume", &ChannelSnapshot::fadeoutVolume};
constexpr TraceField traceFlags{"updateFlags", &ChannelSnapshot::updateFlags};
constexpr TraceField traceTrigger{"trigger", &ChannelSnapshot::trigger};
constexpr TraceField traceNotePeriod{"notePeriod", &ChannelSnapshot::notePeriod};
constexpr TraceField traceVoice{"voice", &ChannelSnapshot::voiceIndex};
constexpr TraceField traceStartOffset{"startOffset", &ChannelSnapshot::startOffset};
constexpr TraceField traceVoicePosition{"voicePosition", &ChannelSnapshot::voicePosition};

// "" when the field of the channel equals expected tick by tick from the
// first traced tick; otherwise what differs first and where.
std::string traceMismatch(const std::vector<TickSnapshot>& trace, int channel, TraceField field,
                          const std::vector<int32_t>& expected);

struct SongPosition {
    int32_t order;
    int32_t row;
    int32_t tick;
};
// "" when the traced positions equal expected; otherwise the first difference.
std::string positionMismatch(const std::vector<TickSnapshot>& trace,
                             const std::vector<SongPosition>& expected);

// A module of the given rows (one text per channel, tracker notation) in
// pattern 0, with one instrument whose one sample is a looped 8-bit square of
// 32 frames at volume 64, pan 128. Speed 6, bpm 125, linear frequency table.
XmModule sequencerModule(int channelCount, std::vector<std::vector<Cell>> rows, int rowCount = 0);
XmInstrument loopedSquareInstrument();

// Loads the module, resets the play state and traces count ticks. Fails the
// calling test (and returns an empty trace) when the module does not load.
std::vector<TickSnapshot> playTicks(const XmModule& module, int count);
