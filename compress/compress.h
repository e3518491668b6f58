// The encoder of songbox's compressed streams (compress/decompress.h).
// The same input always gives the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The stream alone: decompressStream gives input back from it, told the size.
std::vector<uint8_t> compressStream(std::span<const uint8_t> input);

// The stream, with how many of its bytes code the input before split: those
// of the packets that begin before it (a packet that crosses it counts after).
struct CompressedStream {
    std::vector<uint8_t> bytes;
    size_t bytesBeforeSplit = 0;
};
CompressedStream compressStreamSplit(std::span<const uint8_t> input, size_t split);

// A compressed song: the header of compress/compressed_song.h, then the stream.
std::vector<uint8_t> compressSong(std::span<const uint8_t> song);
