/*
 * Writes and reads 16-bit PCM WAV files, going through byte-wise little-endian helpers wherever
 * the host's byte order could matter. For writing, the caller sends the header first, with the
 * data size already known, and then the samples. wavRead walks the chunks in file order, takes the
 * format from "fmt " and ends at the first "data" chunk.
 */
#include "tools/support/wav.h"

#include <bit>
#include <cstring>
#include <memory>

namespace {

constexpr uint16_t wavFormatPcm = 1;
constexpr int32_t bytesPerSample = 2;
constexpr uint32_t fmtChunkBytes = 16;
constexpr uint32_t riffPreambleBytes = 12;  // "RIFF", size, "WAVE"
constexpr uint32_t chunkHeaderBytes = 8;    // id, size

// Keeps the low 16 bits and drops the rest, which putLe32 relies on for its lower half.
void putLe16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void putLe32(uint8_t* at, uint32_t value) {
    putLe16(at, value);
    putLe16(at + 2, value >> 16);
}

uint32_t getLe16(const uint8_t* at) { return static_cast<uint32_t>(at[0] | at[1] << 8); }
// getLe16 returns an unsigned value, so shifting a high half of 0x8000 or more by 16 does not
// overflow a signed int.
uint32_t getLe32(const uint8_t* at) { return getLe16(at) | getLe16(at + 2) << 16; }

// Lets unique_ptr close the file on every return path of wavRead.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

bool readExactly(std::FILE* file, void* buffer, size_t bytes) { return std::fread(buffer, 1, bytes, file) == bytes; }

bool readData(std::FILE* file, uint32_t chunkBytes, WavAudio* audio) {
    std::vector<int16_t>& samples = audio->samples;
    samples.clear();
    uint8_t buffer[1 << 14];
    uint64_t left = chunkBytes;
    // An odd last byte makes no sample: 5 bytes give two samples. The buffer's size is even, so no
    // sample is split between two full reads.
    while (left >= bytesPerSample) {
        size_t want = left < sizeof buffer ? static_cast<size_t>(left) : sizeof buffer;
        size_t got = std::fread(buffer, 1, want, file);
        for (size_t i = 0; i + 1 < got; i += bytesPerSample)
            samples.push_back(static_cast<int16_t>(getLe16(buffer + i)));
        if (got < want) break;  // a data size the recorder never filled in
        left -= got;
    }
    return true;
}

}  // namespace

bool wavWriteHeader(std::FILE* file, int32_t rate, int32_t channels, uint32_t dataBytes) {
    uint8_t header[wavHeaderBytes];
    uint32_t blockAlign = static_cast<uint32_t>(channels * bytesPerSample);
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own 8-byte chunk header: 1000 data bytes give 44 - 8 + 1000 =
    // 1036. dataBytes must not exceed wavMaxDataBytes, or the sum wraps.
    putLe32(header + 4, wavHeaderBytes - chunkHeaderBytes + dataBytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    putLe32(header + 16, fmtChunkBytes);
    putLe16(header + 20, wavFormatPcm);
    putLe16(header + 22, static_cast<uint32_t>(channels));
    putLe32(header + 24, static_cast<uint32_t>(rate));
    // Bytes per second: stereo at 48000 has a blockAlign of 4, so 192000.
    putLe32(header + 28, static_cast<uint32_t>(rate) * blockAlign);
    putLe16(header + 32, blockAlign);
    putLe16(header + 34, bytesPerSample * 8);
    std::memcpy(header + 36, "data", 4);
    putLe32(header + 40, dataBytes);
    return std::fwrite(header, 1, sizeof header, file) == sizeof header;
}

bool wavWriteSamples(std::FILE* file, const int16_t* samples, size_t count) {
    // The samples in memory are already the file's bytes: one write.
    if constexpr (std::endian::native == std::endian::little)
        return std::fwrite(samples, bytesPerSample, count, file) == count;
    uint8_t buffer[1 << 14];
    constexpr size_t samplesPerChunk = sizeof buffer / bytesPerSample;
    while (count > 0) {
        size_t n = count < samplesPerChunk ? count : samplesPerChunk;
        // The cast keeps the two's complement bits: -2 becomes 0xFFFE, stored as FE FF.
        for (size_t i = 0; i < n; ++i) putLe16(buffer + i * bytesPerSample, static_cast<uint16_t>(samples[i]));
        if (std::fwrite(buffer, bytesPerSample, n, file) != n) return false;
        samples += n;
        count -= n;
    }
    return true;
}

bool wavRead(const char* path, WavAudio* audio) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path, "rb"));
    if (!file) return false;
    uint8_t preamble[riffPreambleBytes];
    if (!readExactly(file.get(), preamble, sizeof preamble) || std::memcmp(preamble, "RIFF", 4) != 0 ||
        std::memcmp(preamble + 8, "WAVE", 4) != 0)
        return false;

    bool haveFormat = false;
    uint8_t chunk[chunkHeaderBytes];
    while (readExactly(file.get(), chunk, sizeof chunk)) {
        uint32_t size = getLe32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t format[fmtChunkBytes];
            if (size < fmtChunkBytes || !readExactly(file.get(), format, sizeof format)) return false;
            // In the chunk's body the format tag is at 0, channels at 2, the rate at 4 and bits
            // per sample at 14.
            if (getLe16(format) != wavFormatPcm || getLe16(format + 14) != bytesPerSample * 8) return false;
            audio->channels = static_cast<int32_t>(getLe16(format + 2));
            audio->rate = static_cast<int32_t>(getLe32(format + 4));
            haveFormat = true;
            // Leaves only what follows the 16 bytes read: an 18-byte "fmt " has 2 left to skip.
            size -= fmtChunkBytes;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            // Without a format seen earlier the samples have no meaning, so "data" before "fmt "
            // is refused.
            return haveFormat && readData(file.get(), size, audio);
        }
        // Chunks are padded to an even length.
        if (std::fseek(file.get(), static_cast<long>(size + (size & 1)), SEEK_CUR) != 0) return false;
    }
    // The chunks ran out before any "data".
    return false;
}
