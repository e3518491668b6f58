// Per-track playback state, in the sequencer's channels table. Channel i plays
// track i of every pattern; the channel's updateFlags carry its requests for
// this tick to updateVoice.
#pragma once

#include <cstdint>

#include "module/limits.h"
#include "module/song.h"

struct Voice;

constexpr int channelTableSize = maxChannelCount;  // a song uses at most this many

enum UpdateFlag : uint8_t {
    updateFrequency = 1,
    updateVolume = 2,
    updatePan = 4,
    updateTrigger = 8,
    updateOffsetBeyondEnd = 32,
};

constexpr int32_t fadeoutFull = 65536;  // fadeoutVolume at full level (16.16)

struct Channel {
    uint8_t note;                 // 0..95, cell note - 1
    uint8_t updateFlags;          // UpdateFlag bits for this tick
    Voice* voice;                 // voice i or its partner i + 32
    int32_t period;               // linear: 64 per semitone; Amiga: Amiga period
    int32_t volume;               // 0..64 (effect C stores up to 255)
    int32_t pan;                  // 0..255, 128 centre; volume-column slides leave it unclamped
    int32_t volumeDelta;          // tremolo / tremor offset for this tick
    int32_t periodDelta;          // arpeggio / vibrato / auto-vibrato offset for this tick
    int32_t volumeEnvelopeTick;
    int32_t volumeEnvelopePoint;
    int32_t volumeEnvelopeValue;  // 16.16
    int32_t volumeEnvelopeLevel;  // 0..64
    int32_t volumeEnvelopeStep;   // 16.16 per tick
    uint8_t volumeEnvelopeDone;
    int32_t panEnvelopeTick;
    int32_t panEnvelopePoint;
    int32_t panEnvelopeValue;     // 16.16
    int32_t panEnvelopeLevel;     // 0..64, 32 = no shift
    int32_t panEnvelopeStep;      // 16.16 per tick
    uint8_t panEnvelopeDone;
    int32_t fadeoutVolume;        // 16.16 factor, 65536 = full
    int32_t autoVibratoPos;       // 0..255
    int32_t autoVibratoSweepCount;
    uint8_t keyOff;
    uint8_t instrument;           // 0-based
    uint8_t realNote;             // note + relative note, modulo 256
    int32_t notePeriod;
    uint8_t lastEffect;
    int32_t sampleOffsetMemory;
    uint8_t portaDownMemory;
    uint8_t portaUpMemory;
    uint8_t extraFinePortaDownMemory;
    uint8_t extraFinePortaUpMemory;
    uint8_t volumeSlideMemory;
    uint8_t panSlideMemory;
    uint8_t retrigVolumeMode;
    uint8_t retrigInterval;
    int32_t portaTarget;
    uint8_t portaSpeed;           // period moves 4 * portaSpeed per tick
    int8_t vibratoPos;            // -32..31
    uint8_t vibratoSpeed;
    uint8_t vibratoDepth;
    int8_t tremoloPos;            // -32..31
    uint8_t tremoloSpeed;
    uint8_t tremoloDepth;
    uint8_t tremorCounter;
    uint8_t tremorOn;
    uint8_t tremorOff;
    int32_t patternLoopRow;
    int32_t patternLoopCount;
    uint8_t waveControl;          // low nibble vibrato, high nibble tremolo
    uint8_t fineVolumeSlideMemory;
    uint8_t finePortaUpMemory;
    uint8_t finePortaDownMemory;
};

// The instrument and sample a channel plays on this tick.
struct ChannelSelection {
    const Instrument* instrument;  // never null: silentInstrument when none
    Sample* sample;                // never null: silentSample when none
};

// Cells of the row being played, or null when the tick processes no channel.
const Cell* currentRowCells(const Song* song);
// Rows of the pattern the order position names; 0 when it names none or one without cells.
int32_t orderRowCount(const Song* song, int32_t order);
// Channels a row of the song uses: channelCount, at most the table's size.
int usedChannelCount(const Song* song);
ChannelSelection selectChannelSample(const Song* song, const Channel* channel);
