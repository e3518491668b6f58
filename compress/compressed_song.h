// A song stored compressed: a short header of its own, then the stream.
// An XM module begins with "Extended Module: ", so a song that does not begin
// with the header below is an uncompressed one.
//
//   bytes 0..3   "SBZ" and 0x1a
//   bytes 4..7   the uncompressed size, 32-bit little-endian
//   bytes 8..    the compressed stream (compress/decompress.h)
#pragma once

#include <cstdint>

constexpr uint8_t compressedSongMagic[4] = {'S', 'B', 'Z', 0x1a};
constexpr uint32_t compressedSongHeaderBytes = 8;
// The largest uncompressed size a header may claim: a song of the compo
// players, with room to spare; memory for more is never asked for.
constexpr uint32_t compressedSongLimitBytes = 64u << 20;

// True when bytes begin with the header; *unpackedBytes is then the size it
// claims (which may be above compressedSongLimitBytes).
bool compressedSongHeader(const uint8_t* bytes, uint32_t size, uint32_t* unpackedBytes);

// The song decompressed into memory from malloc, or null when the header's
// size is over the limit, the memory cannot be had or the stream is broken.
// *unpackedBytes is the song's size.
uint8_t* compressedSongUnpack(const uint8_t* bytes, uint32_t size, uint32_t* unpackedBytes);
