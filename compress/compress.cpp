#include "compress/compress.h"

#include "compress/compressed_song.h"

// Placeholder until the coder lands: the stream is the bytes themselves.
std::vector<uint8_t> compressStream(std::span<const uint8_t> input) { return {input.begin(), input.end()}; }

std::vector<uint8_t> compressSong(std::span<const uint8_t> song) {
    std::vector<uint8_t> packed(compressedSongMagic, compressedSongMagic + sizeof compressedSongMagic);
    const auto size = static_cast<uint32_t>(song.size());
    for (int shift = 0; shift < 32; shift += 8) packed.push_back(static_cast<uint8_t>(size >> shift));
    const std::vector<uint8_t> stream = compressStream(song);
    packed.insert(packed.end(), stream.begin(), stream.end());
    return packed;
}
