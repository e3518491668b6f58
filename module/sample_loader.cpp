// Sample headers and data. Data is decoded once, here: widened to 16-bit
// frames, delta-decoded (unless a hook supplied absolute values) and given a
// guard frame at the loop end, with 8 zero frames allocated after it so that
// the mixer may always read the frame after its position.
#include "module/sample_loader.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "module/limits.h"

namespace {

// Sample header, offsets from its start.
constexpr int32_t sampleHeaderBytes = 40;
constexpr int lengthOffset = 0;      // bytes
constexpr int loopStartOffset = 4;   // bytes
constexpr int loopLengthOffset = 8;  // bytes
constexpr int volumeOffset = 12;
constexpr int finetuneOffset = 13;
constexpr int typeOffset = 14;
constexpr int panOffset = 15;
constexpr int relativeNoteOffset = 16;
constexpr int nameOffset = 18;       // after a reserved byte

constexpr uint8_t typeForwardLoop = 0x01;
constexpr uint8_t typePingPongLoop = 0x02;  // wins over the forward bit
constexpr uint8_t typeSixteenBit = 0x10;

constexpr size_t guardFrames = 8;  // zero frames allocated after the data

// Converts a header to frames. Returns the sample's size in the module in
// bytes, which for 16-bit data may be odd: the frame count drops that byte.
uint32_t sampleFromHeader(Sample* sample, const ModuleBlock& header) {
    const uint32_t byteLength = blockU32(header, lengthOffset);
    sample->length = byteLength;
    sample->loopStart = blockU32(header, loopStartOffset);
    sample->loopLength = blockU32(header, loopLengthOffset);
    sample->volume = blockU8(header, volumeOffset);
    sample->finetune = static_cast<int8_t>(blockU8(header, finetuneOffset));
    sample->pan = blockU8(header, panOffset);
    sample->relativeNote = static_cast<int8_t>(blockU8(header, relativeNoteOffset));
    std::memcpy(sample->name, header.bytes + nameOffset, sampleNameBytes);

    const uint8_t type = blockU8(header, typeOffset);
    sample->loopMode = loopNone;
    if (type & typeForwardLoop) sample->loopMode = loopForward;
    if (type & typePingPongLoop) sample->loopMode = loopPingPong;
    sample->bits = (type & typeSixteenBit) ? 16 : 8;

    if (sample->loopMode == loopNone) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
    }
    if (sample->bits == 16) {
        sample->length >>= 1;
        sample->loopStart >>= 1;
        sample->loopLength >>= 1;
    }
    if (sample->loopLength == 0) {
        sample->loopStart = 0;
        sample->loopLength = sample->length;
        sample->loopMode = loopNone;
    }
    return byteLength;
}

// Signed 8-bit bytes at the start of the area become frames of value * 256.
// Runs from the last frame down, so each byte is read before it is overwritten.
void widenEightBit(int16_t* frames, uint32_t length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(frames);
    for (uint32_t i = length; i-- > 0;) {
        const auto value = static_cast<int8_t>(bytes[i]);
        frames[i] = static_cast<int16_t>(value * 256);
    }
}

void littleEndianToFrames(int16_t* frames, uint32_t length) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(frames);
    for (uint32_t i = 0; i < length; ++i)
        frames[i] = static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

// Each stored value is the difference to the previous frame; the sum wraps at 16 bits.
void deltaDecode(int16_t* frames, uint32_t length) {
    uint16_t sum = 0;
    for (uint32_t i = 0; i < length; ++i) {
        sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(frames[i]));
        frames[i] = static_cast<int16_t>(sum);
    }
}

// The frame at the loop end repeats the frame that playback continues with,
// so interpolation across the wrap or the turn needs no test.
void setGuardFrame(Sample* sample) {
    const uint32_t loopEnd = sample->loopStart + sample->loopLength;
    if (sample->loopMode == loopForward) sample->data[loopEnd] = sample->data[sample->loopStart];
    if (sample->loopMode == loopPingPong) sample->data[loopEnd] = sample->data[loopEnd - 1];
}

// Reads (or has the hook supply) one sample's data and leaves the stream after
// all of its moduleBytes. Data beyond the end of the stream is cut off.
bool sampleLoadData(ModuleReader& reader, const Song* song, Sample* sample, uint32_t moduleBytes,
                    int32_t instrumentIndex, int32_t sampleIndex) {
    const auto bytesInModule =
        static_cast<uint32_t>(std::min<int64_t>(moduleBytes, readerRemaining(reader)));
    const uint32_t frameBytes = sample->bits / 8u;
    sample->length = std::min(sample->length, bytesInModule / frameBytes);
    sampleApplyLoopLimits(sample);
    if (sample->length == 0) {
        readerSkip(reader, bytesInModule);
        return true;
    }

    const size_t areaBytes = (size_t{sample->length} + guardFrames) * sizeof(int16_t);
    sample->data = static_cast<int16_t*>(std::calloc(areaBytes, 1));
    if (!sample->data) return false;
    const auto dataBytes = static_cast<int32_t>(sample->length * frameBytes);
    if (song->sampleLoadHook) {
        song->sampleLoadHook(sample->data, dataBytes, sample->bits, instrumentIndex, sampleIndex);
        readerSkip(reader, bytesInModule);
    } else {
        readZeroFilled(reader, sample->data, dataBytes);
        readerSkip(reader, bytesInModule - static_cast<uint32_t>(dataBytes));
    }

    if (sample->bits == 8) widenEightBit(sample->data, sample->length);
    else littleEndianToFrames(sample->data, sample->length);
    sample->bits = 16;
    if (!song->sampleLoadHook) deltaDecode(sample->data, sample->length);
    setGuardFrame(sample);
    return true;
}

}  // namespace

bool sampleLoadAll(ModuleReader& reader, const Song* song, Instrument* instrument,
                   int32_t instrumentIndex) {
    uint32_t moduleBytes[maxSamplesPerInstrument] = {};
    for (int32_t i = 0; i < instrument->sampleCount; ++i) {
        auto* sample = static_cast<Sample*>(std::calloc(1, sizeof(Sample)));
        if (!sample) return false;
        instrument->samples[i] = sample;
        uint8_t bytes[sampleHeaderBytes];
        const ModuleBlock header{bytes, readZeroFilled(reader, bytes, sampleHeaderBytes)};
        moduleBytes[i] = sampleFromHeader(sample, header);
    }
    for (int32_t i = 0; i < instrument->sampleCount; ++i) {
        if (!sampleLoadData(reader, song, instrument->samples[i], moduleBytes[i], instrumentIndex, i))
            return false;
    }
    return true;
}
