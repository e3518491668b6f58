// The XM loader: reads a module front to back through the stream layer and
// builds a fully decoded Song. Header, then the module's patterns, then empty
// patterns for order entries beyond them, then instruments with their samples.
#include "module/loader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "module/byte_range.h"
#include "module/file_bytes.h"
#include "module/limits.h"
#include "module/module_reader.h"
#include "module/sample_loader.h"
// The loader installs songTick as the song's tick handler.
#include "sequencer/tick.h"

namespace {

// Module header, offsets from the start of the stream.
constexpr char signature[] = "Extended Module: ";
constexpr int32_t signatureBytes = 17;
constexpr int moduleNameOffset = 17;
constexpr int trackerNameOffset = 38;
constexpr int headerSizeOffset = 60;  // header size H, counted from here
constexpr int songLengthOffset = 64;
constexpr int restartPositionOffset = 66;
constexpr int channelCountOffset = 68;
constexpr int patternCountOffset = 70;  // P
constexpr int instrumentCountOffset = 72;
constexpr int flagsOffset = 74;
constexpr int speedOffset = 76;
constexpr int bpmOffset = 78;
constexpr int orderTableOffset = 80;    // always all 256 entries
// Offsets 60 to 335 are read as one block.
constexpr int32_t headerBlockBytes = orderTableOffset + orderTableSize - headerSizeOffset;

constexpr int headerBlockField(int offset) {
    return offset - headerSizeOffset;
}

constexpr uint8_t defaultGlobalVolume = 64;

// Bytes: stream offsets are 32-bit, and nothing past them could be read.
constexpr size_t maxModuleBytes = INT32_MAX;

// Pattern header, offsets from its start.
constexpr int32_t patternHeaderBytes = 9;
constexpr int patternRowsOffset = 5;
constexpr int patternPackedSizeOffset = 7;
constexpr int32_t orderOnlyPatternRows = 64;  // a pattern named by the order table only

// Packed cell: a first byte with bit 7 set is a mask of the fields that follow.
constexpr uint8_t cellMaskFlag = 0x80;
constexpr int cellFieldCount = 5;  // note, instrument, volume byte, effect, parameter

// Instrument header, offsets from its start S; the size Q is counted from S.
constexpr int32_t instrumentHeaderBytes = 241;  // up to and including the fade-out
constexpr int instrumentSizeOffset = 0;         // Q
constexpr int instrumentNameOffset = 4;
constexpr int sampleCountOffset = 27;           // N
// Offsets 29 on are taken only when the instrument has samples.
constexpr int keymapOffset = 33;
constexpr int volumeEnvelopeOffset = 129;       // 12 points of tick, value
constexpr int panEnvelopeOffset = 177;
constexpr int envelopePointBytes = 4;
constexpr int volumePointCountOffset = 225;
constexpr int panPointCountOffset = 226;
constexpr int volumeSustainOffset = 227;
constexpr int volumeLoopStartOffset = 228;
constexpr int volumeLoopEndOffset = 229;
constexpr int panSustainOffset = 230;
constexpr int panLoopStartOffset = 231;
constexpr int panLoopEndOffset = 232;
constexpr int volumeTypeOffset = 233;
constexpr int panTypeOffset = 234;
constexpr int vibratoTypeOffset = 235;
constexpr int vibratoSweepOffset = 236;
constexpr int vibratoDepthOffset = 237;
constexpr int vibratoRateOffset = 238;
constexpr int fadeoutOffset = 239;
constexpr int minimumEnvelopePoints = 2;

int16_t blockI16(const ModuleBlock& block, int offset) {
    return static_cast<int16_t>(blockU16(block, offset));
}

bool failParse(ModuleReader& reader, SongLoadProblem problem, const char* limit = nullptr) {
    reader.failure = {problem, limit, 0};
    return false;
}

bool refuse(ModuleReader& reader, const char* limit) {
    return failParse(reader, SongLoadProblem::beyondLimits, limit);
}

bool outOfMemory(ModuleReader& reader) { return failParse(reader, SongLoadProblem::outOfMemory); }

// The header limit that songApplyHeaderLimits found broken.
bool headerRefused(ModuleReader& reader, const Song* song, uint32_t modulePatternCount) {
    if (song->channelCount < 1) return refuse(reader, "no channels");
    if (song->channelCount > maxChannelCount) return refuse(reader, "more than 32 channels");
    if (modulePatternCount > maxModulePatterns) return refuse(reader, "more than 256 patterns");
    return refuse(reader, "more than 128 instruments");
}

// The signature and, behind it, the two names; the header proper follows at 60.
bool readSignatureAndNames(ModuleReader& reader, Song* song) {
    char bytes[headerSizeOffset];
    readZeroFilled(reader, bytes, headerSizeOffset);
    std::memcpy(song->name, bytes + moduleNameOffset, moduleNameBytes);
    std::memcpy(song->trackerName, bytes + trackerNameOffset, trackerNameBytes);
    return std::memcmp(bytes, signature, signatureBytes) == 0;
}

// Reads the header and leaves the stream where the patterns begin. Returns
// the module's own pattern count P.
uint32_t readHeader(ModuleReader& reader, Song* song) {
    readerSeekTo(reader, headerSizeOffset);
    uint8_t bytes[headerBlockBytes];
    const ModuleBlock fields{bytes, readZeroFilled(reader, bytes, headerBlockBytes)};
    const uint32_t headerSize = blockU32(fields, headerBlockField(headerSizeOffset));
    song->songLength = blockI16(fields, headerBlockField(songLengthOffset));
    song->restartPosition = blockI16(fields, headerBlockField(restartPositionOffset));
    song->channelCount = blockI16(fields, headerBlockField(channelCountOffset));
    song->instrumentCount = blockI16(fields, headerBlockField(instrumentCountOffset));
    song->flags = blockU16(fields, headerBlockField(flagsOffset));
    song->defaultSpeed = blockI16(fields, headerBlockField(speedOffset));
    song->defaultBpm = blockI16(fields, headerBlockField(bpmOffset));
    std::memcpy(song->orderTable, bytes + headerBlockField(orderTableOffset), orderTableSize);
    readerSeekTo(reader, int64_t{headerSizeOffset} + headerSize);
    return blockU16(fields, headerBlockField(patternCountOffset));
}

bool allocatePatterns(ModuleReader& reader, Song* song, uint32_t modulePatternCount) {
    song->usedPatternCount = 0;
    for (int order = 0; order < song->songLength; ++order) {
        if (song->orderTable[order] >= song->usedPatternCount)
            song->usedPatternCount = song->orderTable[order] + 1;
    }
    song->patternCount = std::max(song->usedPatternCount, static_cast<int32_t>(modulePatternCount));
    song->patterns = static_cast<Pattern*>(std::calloc(static_cast<size_t>(song->patternCount), sizeof(Pattern)));
    return song->patterns != nullptr || song->patternCount == 0 || outOfMemory(reader);
}

bool allocateCells(ModuleReader& reader, Pattern* pattern, int32_t rows, int16_t channelCount) {
    pattern->rows = rows;
    if (rows == 0) return true;
    const size_t cellCount = static_cast<size_t>(rows) * static_cast<size_t>(channelCount);
    pattern->cells = static_cast<Cell*>(std::calloc(cellCount, sizeof(Cell)));
    return pattern->cells != nullptr || outOfMemory(reader);
}

Cell readPackedCell(ModuleReader& reader) {
    uint8_t fields[cellFieldCount] = {};
    const uint8_t first = readByte(reader);
    if (first & cellMaskFlag) {
        for (int field = 0; field < cellFieldCount; ++field)
            if (first & (1 << field)) fields[field] = readByte(reader);
    } else {
        fields[0] = first;
        readZeroFilled(reader, fields + 1, cellFieldCount - 1);
    }
    return {cellStoredNote(fields[0]), cellStoredInstrument(fields[1]), fields[2], fields[3], fields[4]};
}

// One pattern of the module. The packed size only tells an empty pattern
// apart; the next pattern starts wherever the last cell ended.
bool readPattern(ModuleReader& reader, Pattern* pattern, int16_t channelCount) {
    uint8_t bytes[patternHeaderBytes];
    const ModuleBlock header{bytes, readZeroFilled(reader, bytes, patternHeaderBytes)};
    const uint32_t rows = blockU16(header, patternRowsOffset);
    const uint16_t packedSize = blockU16(header, patternPackedSizeOffset);
    if (!patternRowsAllowed(rows)) return refuse(reader, "a pattern of more than 256 rows");
    if (!allocateCells(reader, pattern, static_cast<int32_t>(rows), channelCount)) return false;
    if (packedSize == 0) return true;
    const int32_t cellCount = pattern->rows * channelCount;
    for (int32_t i = 0; i < cellCount; ++i) pattern->cells[i] = readPackedCell(reader);
    return true;
}

bool readPatterns(ModuleReader& reader, Song* song, uint32_t modulePatternCount) {
    for (uint32_t p = 0; p < modulePatternCount; ++p)
        if (!readPattern(reader, &song->patterns[p], song->channelCount)) return false;
    for (int32_t p = static_cast<int32_t>(modulePatternCount); p < song->usedPatternCount; ++p)
        if (!allocateCells(reader, &song->patterns[p], orderOnlyPatternRows, song->channelCount)) return false;
    return true;
}

void readEnvelope(EnvelopePoint* points, const ModuleBlock& header, int offset) {
    for (int i = 0; i < envelopeModulePoints; ++i) {
        points[i].tick = blockU16(header, offset + i * envelopePointBytes);
        points[i].value = blockU16(header, offset + i * envelopePointBytes + 2);
    }
}

// The header fields from offset 29 on: keymap, envelopes, auto-vibrato, fade-out.
void instrumentFromHeader(Instrument* instrument, const ModuleBlock& header) {
    std::memcpy(instrument->keymap, header.bytes + keymapOffset, keymapNotes);
    readEnvelope(instrument->volumeEnvelope, header, volumeEnvelopeOffset);
    readEnvelope(instrument->panEnvelope, header, panEnvelopeOffset);
    instrument->volumePointCount = blockU8(header, volumePointCountOffset);
    instrument->panPointCount = blockU8(header, panPointCountOffset);
    instrument->volumeSustain = blockU8(header, volumeSustainOffset);
    instrument->volumeLoopStart = blockU8(header, volumeLoopStartOffset);
    instrument->volumeLoopEnd = blockU8(header, volumeLoopEndOffset);
    instrument->panSustain = blockU8(header, panSustainOffset);
    instrument->panLoopStart = blockU8(header, panLoopStartOffset);
    instrument->panLoopEnd = blockU8(header, panLoopEndOffset);
    instrument->volumeEnvelopeFlags = blockU8(header, volumeTypeOffset);
    instrument->panEnvelopeFlags = blockU8(header, panTypeOffset);
    instrument->vibratoType = blockU8(header, vibratoTypeOffset);
    instrument->vibratoSweep = blockU8(header, vibratoSweepOffset);
    instrument->vibratoDepth = blockU8(header, vibratoDepthOffset);
    instrument->vibratoRate = blockU8(header, vibratoRateOffset);
    instrument->fadeout = static_cast<uint16_t>(blockU16(header, fadeoutOffset) * 2);
    if (instrument->volumePointCount < minimumEnvelopePoints) instrument->volumeEnvelopeFlags = 0;
    if (instrument->panPointCount < minimumEnvelopePoints) instrument->panEnvelopeFlags = 0;
    instrumentApplyEnvelopeLimits(instrument);
}

// One instrument and its samples. False for more than 16 samples or when memory runs out.
bool readInstrument(ModuleReader& reader, const Song* song, Instrument* instrument, int32_t index) {
    const int64_t start = readerPosition(reader);
    uint8_t bytes[instrumentHeaderBytes];
    const ModuleBlock header{bytes, readZeroFilled(reader, bytes, instrumentHeaderBytes)};
    const uint32_t headerSize = blockU32(header, instrumentSizeOffset);
    const uint16_t sampleCount = blockU16(header, sampleCountOffset);
    if (sampleCount > maxSamplesPerInstrument)
        return refuse(reader, "an instrument with more than 16 samples");
    instrument->sampleCount = sampleCount;
    std::memcpy(instrument->name, bytes + instrumentNameOffset, instrumentNameBytes);
    for (Sample*& sample : instrument->samples) sample = &silentSample;
    if (sampleCount > 0) instrumentFromHeader(instrument, header);
    readerSeekTo(reader, start + headerSize);
    return sampleLoadAll(reader, song, instrument, index);
}

bool readInstruments(ModuleReader& reader, Song* song) {
    if (song->instrumentCount == 0) return true;
    song->instruments = static_cast<Instrument*>(
        std::calloc(static_cast<size_t>(song->instrumentCount), sizeof(Instrument)));
    if (!song->instruments) return outOfMemory(reader);
    for (int32_t i = 0; i < song->instrumentCount; ++i)
        if (!readInstrument(reader, song, &song->instruments[i], i)) return false;
    return true;
}

bool parse(ModuleReader& reader, Song* song) {
    if (!readSignatureAndNames(reader, song)) return failParse(reader, SongLoadProblem::notXm);
    song->tickHandler = songTick;
    song->defaultGlobalVolume = defaultGlobalVolume;
    const uint32_t modulePatternCount = readHeader(reader, song);
    if (!songApplyHeaderLimits(song, modulePatternCount)) return headerRefused(reader, song, modulePatternCount);
    if (!allocatePatterns(reader, song, modulePatternCount)) return false;
    if (!readPatterns(reader, song, modulePatternCount)) return false;
    return readInstruments(reader, song);
}

// Fills a zero-filled Song (but for its sampleLoadHook) from an open stream.
// False on failure, leaving what it built attached to the Song; failure then says why.
bool songParse(Song* song, StreamFile* file, SongLoadFailure* failure) {
    ModuleReader reader = moduleReaderStart(file);
    const bool parsed = parse(reader, song);
    *failure = parsed ? SongLoadFailure{SongLoadProblem::none, nullptr, 0} : reader.failure;
    return parsed;
}

}  // namespace

Song* songLoad(const char* name, SampleLoadHook hook) {
    StreamFile* file = streamOpen(name);
    if (!file) return nullptr;
    Song* song = songLoadFrom(file, hook, nullptr);
    streamClose(file);
    return song;
}

Song* songLoadFrom(StreamFile* file, SampleLoadHook hook, SongLoadFailure* failure) {
    SongLoadFailure ignored;
    if (!failure) failure = &ignored;
    auto* song = static_cast<Song*>(std::calloc(1, sizeof(Song)));
    if (!song) {
        *failure = {SongLoadProblem::outOfMemory, nullptr, 0};
        return nullptr;
    }
    song->sampleLoadHook = hook;
    if (!songParse(song, file, failure)) {
        songRelease(song);
        return nullptr;
    }
    return song;
}

Song* songLoadBytes(const uint8_t* data, size_t size, SampleLoadHook hook, SongLoadFailure* failure) {
    if (size > maxModuleBytes) {
        if (failure) *failure = {SongLoadProblem::beyondLimits, "more than 2 GiB", 0};
        return nullptr;
    }
    ByteRange range = byteRangeOver(data, size);
    StreamFile file = byteRangeStream(&range);
    return songLoadFrom(&file, hook, failure);
}

Song* songLoadFile(const char* path, SampleLoadHook hook, SongLoadFailure* failure) {
    SongLoadFailure ignored;
    if (!failure) failure = &ignored;
    FileBytes bytes;
    if (!fileBytesRead(path, &bytes, failure)) return nullptr;
    Song* song = songLoadBytes(bytes.data, bytes.size, hook, failure);
    fileBytesFree(&bytes);
    return song;
}
