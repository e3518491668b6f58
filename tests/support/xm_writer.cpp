/*
 * Turns an XmModule into the bytes of an XM file: the fixed opening, the song header with its
 * order table, the patterns, then the instruments with their samples. Counts, sizes and types are
 * normally worked out from the contents, but an optional field that is set replaces the computed
 * number, which lets a test write a file whose header disagrees with its data. Such an override
 * changes only the number written, not how much data follows.
 */
#include "tests/support/xm_writer.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr char signature[] = "Extended Module: ";
// The characters alone; sizeof would give 18, with the terminating zero.
constexpr size_t signatureBytes = 17;
constexpr uint8_t nameEnd = 0x1A;
constexpr uint16_t formatVersion = 0x0104;
constexpr size_t orderTableBytes = 256;

constexpr uint32_t patternHeaderBytes = 9;
constexpr uint8_t moduleKeyOff = 97;
constexpr uint8_t maskFlag = 0x80;

constexpr uint32_t instrumentHeaderBytes = 263;       // with samples
// Size 4, name 22, type 1 and sample count 2 make 29, so the cut falls just before the sample
// header size.
constexpr uint32_t emptyInstrumentHeaderBytes = 29;   // without samples
constexpr uint32_t sampleHeaderBytes = 40;
constexpr uint8_t sixteenBitType = 0x10;

using Bytes = std::vector<uint8_t>;

void put8(Bytes& out, uint32_t value) { out.push_back(static_cast<uint8_t>(value)); }
// Low byte first, as XM stores numbers: 0x0104 becomes 04 01. Bits above the sixteenth are
// dropped.
void put16(Bytes& out, uint32_t value) {
    put8(out, value);
    put8(out, value >> 8);
}
void put32(Bytes& out, uint32_t value) {
    put16(out, value);
    put16(out, value >> 16);
}
// Writes exactly size bytes: longer text is cut, shorter text is padded with zeros, and text that
// fills the field gets no terminator.
void putText(Bytes& out, const std::string& text, size_t size) {
    for (size_t i = 0; i < size; ++i) put8(out, i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

uint8_t moduleNote(uint8_t note) { return note == keyOffNote ? moduleKeyOff : note; }

// A cell is written as a mask byte, whose low five bits tell which fields follow, and then the
// nonzero fields. Note 49 with instrument 1 gives 0x83, 49, 1; an empty cell is the single byte
// 0x80.
void packCell(Bytes& out, const Cell& c) {
    const uint8_t note = moduleNote(c.note);
    const uint8_t fields[5] = {note, c.instrument, c.volume, c.effect, c.param};
    uint8_t mask = maskFlag;
    for (int i = 0; i < 5; ++i)
        if (fields[i] != 0) mask = static_cast<uint8_t>(mask | (1 << i));
    // With all five fields present the mask can be left out, saving a byte. A reader tells the
    // forms apart by the top bit of the first byte, so a note of 0x80 or more must keep its mask.
    if (mask == (maskFlag | 0x1F) && note < maskFlag) {
        for (uint8_t field : fields) put8(out, field);
        return;
    }
    put8(out, mask);
    for (uint8_t field : fields)
        if (field != 0) put8(out, field);
}

Bytes packPattern(const XmPattern& p, int channels) {
    const size_t cellCount = static_cast<size_t>(p.rows) * static_cast<size_t>(std::max(channels, 0));
    // Too many cells would shift the data that follows, so they are refused; too few are made up
    // with empty cells below.
    if (p.cells.size() > cellCount) throw std::invalid_argument("xm_writer: more cells than rows x channels");
    const bool empty = std::all_of(p.cells.begin(), p.cells.end(), [](const Cell& c) {
        return c.note == 0 && c.instrument == 0 && c.volume == 0 && c.effect == 0 && c.param == 0;
    });
    Bytes packed;
    // A pattern with nothing in it gets no data at all and a packed size of 0, rather than one
    // 0x80 per cell.
    if (empty) return packed;
    for (size_t i = 0; i < cellCount; ++i) packCell(packed, i < p.cells.size() ? p.cells[i] : Cell{});
    return packed;
}

void writePattern(Bytes& out, const XmPattern& p, int channels) {
    // Ready-made packed data skips packCell and the cell count check.
    const Bytes packed = p.packedData ? *p.packedData : packPattern(p, channels);
    put32(out, patternHeaderBytes);
    put8(out, 0);  // packing type
    put16(out, static_cast<uint32_t>(p.rows));
    put16(out, p.packedSize ? *p.packedSize : static_cast<uint32_t>(packed.size()));
    out.insert(out.end(), packed.begin(), packed.end());
}

void writeEnvelopePoints(Bytes& out, const XmEnvelope& envelope) {
    // The number of slots is fixed, because the fields after them sit at fixed offsets. Unused
    // slots are zero and surplus points are dropped, though pointCount still counts them unless it
    // is overridden.
    for (size_t i = 0; i < static_cast<size_t>(envelopeModulePoints); ++i) {
        const EnvelopePoint point = i < envelope.points.size() ? envelope.points[i] : EnvelopePoint{};
        put16(out, point.tick);
        put16(out, point.value);
    }
}

uint8_t pointCount(const XmEnvelope& envelope) {
    return envelope.pointCount ? *envelope.pointCount : static_cast<uint8_t>(envelope.points.size());
}

uint32_t bytesPerFrame(const XmSample& s) { return s.sixteenBit ? 2 : 1; }

void writeInstrumentHeader(Bytes& out, const XmInstrument& instrument) {
    // This size is both written as the first field and used to cut or pad the header at the end,
    // so an override moves where the sample headers begin.
    const uint32_t size = instrument.headerSize ? *instrument.headerSize
                          : instrument.samples.empty() ? emptyInstrumentHeaderBytes
                                                       : instrumentHeaderBytes;
    Bytes header;
    put32(header, size);
    putText(header, instrument.name, instrumentNameBytes);
    put8(header, 0);  // instrument type
    put16(header, instrument.sampleCount ? *instrument.sampleCount
                                         : static_cast<uint32_t>(instrument.samples.size()));
    put32(header, sampleHeaderBytes);
    // Notes beyond the given keymap play sample 0.
    for (size_t note = 0; note < static_cast<size_t>(keymapNotes); ++note)
        put8(header, note < instrument.keymap.size() ? instrument.keymap[note] : 0);
    writeEnvelopePoints(header, instrument.volumeEnvelope);
    writeEnvelopePoints(header, instrument.panEnvelope);
    put8(header, pointCount(instrument.volumeEnvelope));
    put8(header, pointCount(instrument.panEnvelope));
    put8(header, instrument.volumeEnvelope.sustain);
    put8(header, instrument.volumeEnvelope.loopStart);
    put8(header, instrument.volumeEnvelope.loopEnd);
    put8(header, instrument.panEnvelope.sustain);
    put8(header, instrument.panEnvelope.loopStart);
    put8(header, instrument.panEnvelope.loopEnd);
    put8(header, instrument.volumeEnvelope.flags);
    put8(header, instrument.panEnvelope.flags);
    put8(header, instrument.vibratoType);
    put8(header, instrument.vibratoSweep);
    put8(header, instrument.vibratoDepth);
    put8(header, instrument.vibratoRate);
    put16(header, instrument.fadeout);
    // The full header is always built first, then fitted: without samples it is cut to 29 bytes,
    // with samples the tail is zero padding up to 263.
    header.resize(size, 0);
    out.insert(out.end(), header.begin(), header.end());
}

void writeSampleHeader(Bytes& out, const XmSample& s) {
    const uint32_t frameBytes = bytesPerFrame(s);
    const uint8_t type = s.type ? *s.type
                                : static_cast<uint8_t>(s.loop | (s.sixteenBit ? sixteenBitType : 0));
    // Lengths and loops are held in frames but stored in bytes: a loop of 40 sixteen-bit frames is
    // written as 80. The overrides are already in bytes and are not scaled.
    put32(out, s.lengthBytes ? *s.lengthBytes : static_cast<uint32_t>(s.frames.size()) * frameBytes);
    put32(out, s.loopStartBytes ? *s.loopStartBytes : s.loopStart * frameBytes);
    put32(out, s.loopLengthBytes ? *s.loopLengthBytes : s.loopLength * frameBytes);
    put8(out, s.volume);
    put8(out, static_cast<uint8_t>(s.finetune));
    put8(out, type);
    put8(out, s.pan);
    put8(out, static_cast<uint8_t>(s.relativeNote));
    put8(out, 0);  // reserved
    putText(out, s.name, sampleNameBytes);
}

void writeInstrument(Bytes& out, const XmInstrument& instrument) {
    writeInstrumentHeader(out, instrument);
    for (const XmSample& s : instrument.samples) writeSampleHeader(out, s);
    // A second pass, since XM puts the headers of an instrument's samples together before the
    // first sample's data.
    for (const XmSample& s : instrument.samples) {
        // Raw data replaces the encoded frames, but the length in the header still comes from
        // frames unless lengthBytes is set too.
        const Bytes data = s.data.empty() ? encodeSampleFrames(s.frames, s.sixteenBit) : s.data;
        out.insert(out.end(), data.begin(), data.end());
    }
}

}  // namespace

std::vector<uint8_t> encodeSampleFrames(const std::vector<int32_t>& frames, bool sixteenBit) {
    Bytes out;
    int32_t previous = 0;
    for (int32_t frame : frames) {
        // Samples are stored as differences from the previous frame, starting from 0: 64, 64, -64
        // becomes 64, 0, -128. A difference too large for the width wraps, and adding it up at the
        // same width wraps back: -90 to 90 is 180, stored as 0xB4.
        const auto delta = static_cast<uint32_t>(frame - previous);
        if (sixteenBit) put16(out, delta);
        else put8(out, delta);
        previous = frame;
    }
    return out;
}

XmPattern pattern(std::vector<std::vector<Cell>> rows, int rowCount) {
    constexpr int defaultRows = 64;
    XmPattern result;
    // A positive rowCount is taken as it is, even below the number of rows given, in which case
    // packPattern may throw. Otherwise 8 rows give a pattern of 64, and 80 rows give 80.
    result.rows = rowCount > 0 ? rowCount : std::max(defaultRows, static_cast<int>(rows.size()));
    // The cells are joined without row marks, so each row needs one cell per channel; a short row
    // would pull the next row's cells into its own last channels.
    for (const auto& cells : rows) result.cells.insert(result.cells.end(), cells.begin(), cells.end());
    return result;
}

std::vector<uint8_t> writeXm(const XmModule& module) {
    Bytes out;
    putText(out, signature, signatureBytes);
    putText(out, module.name, moduleNameBytes);
    put8(out, nameEnd);
    putText(out, module.trackerName, trackerNameBytes);
    put16(out, formatVersion);

    Bytes header;
    // The header size counts its own four bytes. With eight 16-bit fields and the order table, 4 +
    // 16 + 256 = 276 bytes are built before the resize.
    put32(header, module.headerSize);
    put16(header, static_cast<uint16_t>(module.songLength ? *module.songLength
                                                          : static_cast<int16_t>(module.orders.size())));
    put16(header, static_cast<uint16_t>(module.restartPosition));
    put16(header, static_cast<uint16_t>(module.channels));
    put16(header, module.patternCount ? *module.patternCount
                                      : static_cast<uint32_t>(module.patterns.size()));
    put16(header, static_cast<uint16_t>(module.instrumentCount
                                            ? *module.instrumentCount
                                            : static_cast<int16_t>(module.instruments.size())));
    put16(header, module.flags);
    put16(header, static_cast<uint16_t>(module.speed));
    put16(header, static_cast<uint16_t>(module.bpm));
    for (size_t i = 0; i < orderTableBytes; ++i) put8(header, i < module.orders.size() ? module.orders[i] : 0);
    header.resize(module.headerSize, 0);  // a short H cuts into the order table, as the loader sees it
    out.insert(out.end(), header.begin(), header.end());

    for (const XmPattern& p : module.patterns) writePattern(out, p, module.channels);
    for (const XmInstrument& instrument : module.instruments) writeInstrument(out, instrument);
    return out;
}
