// The encoder of songbox's compressed streams (compress/decompress.h).
// The same input always gives the same bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// The stream alone: decompressStream gives input back from it, told the size.
std::vector<uint8_t> compressStream(std::span<const uint8_t> input);

// A compressed song: the header of compress/compressed_song.h, then the stream.
std::vector<uint8_t> compressSong(std::span<const uint8_t> song);
