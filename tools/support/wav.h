// 16-bit PCM WAV files: a 44-byte header, then the interleaved samples.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

constexpr uint32_t wavHeaderBytes = 44;
// The most sample bytes a WAV file can describe: its sizes are 32-bit.
constexpr uint64_t wavMaxDataBytes = UINT32_MAX - (wavHeaderBytes - 8);

// Writes the header for dataBytes bytes of 16-bit samples to follow.
bool wavWriteHeader(std::FILE* file, int32_t rate, int32_t channels, uint32_t dataBytes);
// Writes samples as little-endian 16-bit values: on a little-endian host
// straight from memory, in one write of the stream.
bool wavWriteSamples(std::FILE* file, const int16_t* samples, size_t count);

struct WavAudio {
    int32_t rate;
    int32_t channels;
    std::vector<int16_t> samples;  // interleaved
};

// Reads a 16-bit PCM WAV file, skipping chunks other than "fmt " and "data".
// A data chunk longer than the file (a recording cut short) is read to the
// end of the file. False when the file cannot be read or is not such a file.
bool wavRead(const char* path, WavAudio* audio);
