// The whole-image Windows player has its song stored as it is: the image,
// song included, was decompressed before the player started
// (tools/pack/pe_image_pack.h), so it needs no decoder of its own.
#include "compress/compressed_song.h"

bool compressedSongHeader(const uint8_t*, uint32_t, uint32_t*) { return false; }

uint8_t* compressedSongUnpack(const uint8_t*, uint32_t, uint32_t* unpackedBytes) {
    *unpackedBytes = 0;
    return nullptr;
}
