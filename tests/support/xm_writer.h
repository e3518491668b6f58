// Builds the bytes of a small XM module from a plain description, for tests.
//
//   XmModule module;                       // 4 channels, order list {0}, speed 6, bpm 125, linear
//   module.patterns.push_back(pattern({
//       row({"C-4 01 .. ...", "...", "...", "..."}),
//       row({"...", "D-4 01 20 ...", "...", "..."}),
//   }));                                   // 64 rows; rows not given are empty
//   XmInstrument instrument;
//   instrument.samples.push_back(XmSample{.frames = {0, 40, 80, 40, 0, -40, -80, -40},
//                                         .loop = xmLoopForward, .loopStart = 0, .loopLength = 8});
//   module.instruments.push_back(instrument);
//   SongPtr song(loadSongFromBytes(writeXm(module)));   // tests/support/memory_stream.h
//
// Everything is written as the format lays it out: 276-byte header size, packed
// patterns (a cell with all five fields is written unpacked, any other with a
// mask byte, an empty pattern with packed size 0 and no data), 263-byte
// instrument headers (29 bytes without samples), 40-byte sample headers, sample
// data delta-encoded. Key-off (255 in a Cell) is written as 97. The optional
// fields override what the writer would write, to build broken modules.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "module/song.h"
#include "tests/support/cell_notation.h"

enum XmLoopKind : uint8_t { xmLoopNone = 0, xmLoopForward = 1, xmLoopPingPong = 2 };

struct XmEnvelope {
    std::vector<EnvelopePoint> points = {};   // the first 12 are written; the rest of the 12 slots are 0
    uint8_t flags = 0;                   // EnvelopeFlag bits (envelopeOn | envelopeSustain | envelopeLoop)
    uint8_t sustain = 0;                 // point indices
    uint8_t loopStart = 0;
    uint8_t loopEnd = 0;
    std::optional<uint8_t> pointCount = {};   // default: points.size()
};

struct XmSample {
    std::vector<int32_t> frames = {};         // absolute values: -128..127 (8-bit) or -32768..32767 (16-bit)
    bool sixteenBit = false;
    uint8_t loop = xmLoopNone;           // XmLoopKind
    uint32_t loopStart = 0;              // frames
    uint32_t loopLength = 0;             // frames
    uint8_t volume = 64;                 // 0..64
    int8_t finetune = 0;
    uint8_t pan = 128;                   // 0..255
    int8_t relativeNote = 0;             // semitones
    std::optional<uint32_t> lengthBytes = {};     // header length field; default: frames in bytes
    std::optional<uint32_t> loopStartBytes = {};  // header loop start field; default: loopStart in bytes
    std::optional<uint32_t> loopLengthBytes = {}; // header loop length field; default: loopLength in bytes
    std::optional<uint8_t> type = {};             // raw type byte; default: loop | 0x10 for 16-bit
    std::vector<uint8_t> data = {};               // when not empty: raw data bytes written instead of frames
    std::string name = "sample";                  // 22 bytes written: cut, or padded with 0
};

struct XmInstrument {
    std::vector<uint8_t> keymap = {};         // sample index for notes 1..96; missing entries are 0
    XmEnvelope volumeEnvelope = {};
    XmEnvelope panEnvelope = {};
    uint8_t vibratoType = 0;
    uint8_t vibratoSweep = 0;
    uint8_t vibratoDepth = 0;
    uint8_t vibratoRate = 0;
    uint16_t fadeout = 0;                // the module's value (the loader doubles it)
    std::vector<XmSample> samples = {};
    std::optional<uint32_t> headerSize = {};  // Q; default 263 with samples, 29 without; the header
                                         // is cut or zero-padded to Q bytes
    std::optional<uint16_t> sampleCount = {}; // N written; default samples.size() (headers written: samples)
    std::string name = "instrument";          // 22 bytes written: cut, or padded with 0
};

struct XmPattern {
    int rows = 64;                       // 0..65535
    std::vector<Cell> cells = {};             // row-major, channels per row; missing cells are empty
    std::optional<std::vector<uint8_t>> packedData = {};  // raw packed bytes instead of packing cells
    std::optional<uint16_t> packedSize = {};  // packed size field; default: packed byte count
};

struct XmModule {
    int16_t channels = 4;
    std::vector<uint8_t> orders = {0};   // order list (at most 256 entries written, rest 0)
    std::optional<int16_t> songLength = {};   // default: orders.size()
    int16_t restartPosition = 0;
    uint16_t flags = linearFrequencyFlag;
    int16_t speed = 6;                   // ticks per row
    int16_t bpm = 125;
    std::vector<XmPattern> patterns = {};
    std::vector<XmInstrument> instruments = {};
    std::optional<uint16_t> patternCount = {};     // P written; default patterns.size()
    std::optional<int16_t> instrumentCount = {};   // default instruments.size()
    uint32_t headerSize = 276;           // H, counted from offset 60; the header is cut or zero-padded to it
    std::string name = "songbox test";        // 20 bytes written: cut, or padded with 0
    std::string trackerName = "songbox xm_writer";
};

std::vector<uint8_t> writeXm(const XmModule& module);

// A pattern from the given rows (each a row of cells for every channel); rowCount
// 0 means 64, or the number of rows given when that is more. Rows beyond those
// given are empty.
XmPattern pattern(std::vector<std::vector<Cell>> rows, int rowCount = 0);

// The delta-encoded data bytes of a sample's frames, as the module stores them.
std::vector<uint8_t> encodeSampleFrames(const std::vector<int32_t>& frames, bool sixteenBit);
