/*
 * Recognises a compressed song by its header, then decodes the stream behind it into one malloc
 * block, which passes to the caller only when decoding succeeds.
 */
#include "compress/compressed_song.h"

#include <cstdlib>

#include "compress/decompress.h"

bool compressedSongHeader(const uint8_t* bytes, uint32_t size, uint32_t* unpackedBytes) {
    // The length is checked before any byte is read; on false, *unpackedBytes stays unwritten.
    if (bytes == nullptr || size < compressedSongHeaderBytes) return false;
    for (uint32_t i = 0; i < sizeof compressedSongMagic; ++i)
        if (bytes[i] != compressedSongMagic[i]) return false;
    *unpackedBytes = uint32_t{bytes[4]} | uint32_t{bytes[5]} << 8 | uint32_t{bytes[6]} << 16 | uint32_t{bytes[7]} << 24;
    return true;
}

uint8_t* compressedSongUnpack(const uint8_t* bytes, uint32_t size, uint32_t* unpackedBytes) {
    // The limit also keeps the + 1 below from wrapping to a zero-byte request.
    if (!compressedSongHeader(bytes, size, unpackedBytes) || *unpackedBytes > compressedSongLimitBytes) return nullptr;
    // One more byte than the song, so that an empty song still gets memory of its own.
    auto* song = static_cast<uint8_t*>(std::malloc(*unpackedBytes + 1));
    auto* probabilities = static_cast<uint16_t*>(std::malloc(decompressProbabilityCount * sizeof(uint16_t)));
    // If either malloc failed, the decoder is skipped, and the frees below accept null.
    const bool whole = song && probabilities &&
                       decompressStream(bytes + compressedSongHeaderBytes, size - compressedSongHeaderBytes, song,
                                        *unpackedBytes, probabilities);
    std::free(probabilities);
    if (whole) return song;
    std::free(song);
    return nullptr;
}
