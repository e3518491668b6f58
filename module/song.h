// The in-memory song: the module as loaded plus the playback state of its one
// performance. Records are plain data, obtained zero-filled; a zero field is a
// valid "none" (no note, no instrument, no sample, envelope off).
#pragma once

#include <cstdint>

constexpr int maxSamplesPerInstrument = 16;  // sample slots of one instrument
constexpr int keymapNotes = 96;              // notes 1..96 of a cell, 0-based in the keymap
constexpr int envelopeCapacity = 20;         // points held per envelope record
constexpr int envelopeModulePoints = 12;     // points the module format stores
constexpr int orderTableSize = 256;
// Names as the module stores them, in bytes; each field holds one more, a 0.
constexpr int moduleNameBytes = 20;
constexpr int trackerNameBytes = 20;
constexpr int instrumentNameBytes = 22;
constexpr int sampleNameBytes = 22;

constexpr uint8_t keyOffNote = 255;          // stored key-off (the module writes 97)

enum LoopMode : uint8_t { loopNone = 1, loopForward = 2, loopPingPong = 4 };
enum EnvelopeFlag : uint8_t { envelopeOn = 1, envelopeSustain = 2, envelopeLoop = 4 };

struct Sample {
    int16_t* data;         // length + 8 frames, delta-decoded, guard frame at the loop end; owned
    uint32_t length;       // frames
    uint32_t loopStart;    // frames
    uint32_t loopLength;   // frames; length for a sample without loop
    uint8_t volume;        // 0..64
    int8_t finetune;
    int32_t pan;           // 0..255
    uint8_t bits;          // 16 once loaded
    uint8_t loopMode;      // LoopMode; 0 only in silentSample (no loop)
    int8_t relativeNote;   // semitones
    char name[sampleNameBytes + 1];  // the module's bytes, padding and all
};

struct EnvelopePoint {
    uint16_t tick;
    uint16_t value;        // 0..64
};

struct Instrument {
    int32_t sampleCount;                          // 0..16
    Sample* samples[maxSamplesPerInstrument];     // beyond sampleCount: &silentSample
    uint8_t keymap[keymapNotes];                  // sample slot per note; >= 16 selects silentSample
    EnvelopePoint volumeEnvelope[envelopeCapacity];
    EnvelopePoint panEnvelope[envelopeCapacity];
    uint8_t volumePointCount;
    uint8_t panPointCount;
    uint8_t volumeSustain;
    uint8_t volumeLoopStart;
    uint8_t volumeLoopEnd;
    uint8_t panSustain;
    uint8_t panLoopStart;
    uint8_t panLoopEnd;
    uint8_t volumeEnvelopeFlags;                  // EnvelopeFlag bits
    uint8_t panEnvelopeFlags;
    uint8_t vibratoType;
    uint8_t vibratoSweep;
    uint8_t vibratoDepth;
    uint8_t vibratoRate;
    uint16_t fadeout;                             // twice the module's value
    char name[instrumentNameBytes + 1];           // the module's bytes, padding and all
};

struct Cell {
    uint8_t note;        // 0 none, 1..96, 255 key-off
    uint8_t instrument;  // 0 none, 1..128
    uint8_t volume;      // volume-column byte
    uint8_t effect;
    uint8_t param;
};

struct Pattern {
    int32_t rows;
    Cell* cells;         // rows x channelCount, row-major; owned; null when rows is 0
};

struct Sequencer;  // sequencer/sequencer.h, which holds the song
// Runs the song one tick on, on the sequencer that plays it.
using TickHandler = void (*)(Sequencer* sequencer);
// Supplies the sample's bytes (absolute values, the module's format) instead
// of the stream. buffer holds frames * 2 + 16 zeroed bytes.
using SampleLoadHook = void (*)(void* buffer, int32_t byteLength, int32_t bits,
                                int32_t instrumentIndex, int32_t sampleIndex);

struct Song {
    // The module, written by the loader. Two playback fields sit among them
    // (tickSamplesLeft, samplesPerTick), and effect E5x rewrites a sample's
    // finetune while the song plays.
    Pattern* patterns;
    Instrument* instruments;
    int32_t tickSamplesLeft;        // frames left in the current tick; 0 = run the next tick
    int32_t samplesPerTick;         // frames per tick at the current bpm
    int16_t songLength;
    int16_t restartPosition;
    int16_t channelCount;           // 1..32
    int32_t usedPatternCount;
    int32_t patternCount;
    int16_t instrumentCount;
    uint16_t flags;                 // bit 0: linear frequency table
    int16_t defaultSpeed;
    int16_t defaultBpm;
    uint8_t orderTable[orderTableSize];
    uint8_t defaultGlobalVolume;    // always 64
    char name[moduleNameBytes + 1];           // the module's bytes, padding and all
    char trackerName[trackerNameBytes + 1];

    // Playback state: set by playStart, then owned by the rendering thread.
    int32_t globalVolume;           // 0..64
    uint8_t globalVolumeSlideMemory;
    int32_t tick;
    int32_t speed;
    int32_t bpm;
    int32_t row;
    int32_t order;
    int32_t patternDelayTicks;
    int32_t nextRow;                // -1 = none decided
    int32_t nextOrder;              // -1 = keep the order
    int32_t timeMs;                 // renderedFrames * 1000 / mixRate
    int64_t renderedFrames;         // frames rendered since playStart

    // Passes through the song: a pass ends at the row tick that comes back to
    // an order already played in it (the end of the order list, or a jump
    // backwards). Set by the caller, kept across starts; 0 after loading.
    int32_t passesToPlay;           // 0: for ever; n: the song ends when pass n ends
    // Counted from playStart on.
    int32_t passesEnded;
    bool passStarted;               // the first row tick has run
    bool ended;                     // passesToPlay passes are over: no tick runs, no frame follows
    bool ordersInPass[orderTableSize];  // orders entered in the current pass

    TickHandler tickHandler;        // songTick
    SampleLoadHook sampleLoadHook;  // null: sample data comes from the stream
};

constexpr uint16_t linearFrequencyFlag = 1;

// Shared stand-ins for "no sample" and "no instrument". Never written, never freed.
extern Sample silentSample;
extern Instrument silentInstrument;
