// The in-memory stream over the song linked into the executable: the five
// functions the player registers with the stream layer.
#pragma once

#include <cstdint>

#include "module/byte_range.h"
#include "platform/resource.h"

// Name and type under which the build links the song in.
constexpr char embeddedSongName[] = "XMFILE";
constexpr char embeddedSongType[] = "XM";

// One open stream over the song, owned by the executable image; an empty
// range (data null, length 0) when the resource was not found.
using ResourceStream = ByteRange;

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

// A stream over the given bytes, as resourceOpen makes over the embedded song.
ResourceStream* resourceStreamCreate(ResourceBytes bytes);

// Registers the five functions above with the stream layer.
void resourceStreamRegister();
