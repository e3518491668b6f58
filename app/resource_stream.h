// The in-memory stream over the song linked into the executable: the five
// functions the player registers with the stream layer.
//
// A song stored compressed (compress/compressed_song.h: it begins with a
// header of its own, where an XM module begins with "Extended Module: ") is
// decompressed into memory when the stream opens, and the stream reads those
// bytes as it reads a song stored as it is. A compressed song that is broken,
// or claims more bytes than the player takes, gives an empty stream, so the
// load fails as for a missing song.
#pragma once

#include <cstdint>

#include "module/byte_range.h"
#include "platform/resource.h"

// Name and type under which the build links the song in.
constexpr char embeddedSongName[] = "XMFILE";
constexpr char embeddedSongType[] = "XM";

// One open stream over the song: over the executable image's bytes, or over
// the song decompressed from them. The range is empty (data null, length 0)
// when the resource was not found or did not decompress.
struct ResourceStream {
    ByteRange range;
    uint8_t* unpacked;  // the decompressed song, which the stream owns; null for a song stored as it is
};

// Opens the embedded song whatever the name (the only caller passes "XMFILE").
// Null only when the record cannot be allocated.
void* resourceOpen(const char* name);
void resourceClose(void* stream);
// Copies up to count bytes and advances; 0 at the end and for a negative count.
int32_t resourceRead(void* buffer, int32_t count, void* stream);
// mode (low 8 bits): 0 from the start, 1 from the position, 2 from the end,
// anything else leaves the position. The result is clamped to 0..length.
void resourceSeek(void* stream, int32_t offset, int32_t mode);
int32_t resourceTell(void* stream);

// A stream over the given bytes, as resourceOpen makes over the embedded song
// (decompressing them if they are compressed). Null only when memory for the
// record cannot be had; resourceClose frees it.
ResourceStream* resourceStreamCreate(ResourceBytes bytes);

// Registers the five functions above with the stream layer.
void resourceStreamRegister();
