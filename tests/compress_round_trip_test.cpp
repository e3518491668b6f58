// The compressed stream: whatever goes in comes back, the same input gives
// the same bytes, and a broken or cut stream is told as such.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "compress/compress.h"
#include "compress/compressed_song.h"
#include "compress/decompress.h"
#include "tests/support/corpus.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The decoded bytes, and whether the decoder took the stream as whole.
struct Decoded {
    Bytes bytes;
    bool whole;
};

Decoded decompress(const Bytes& stream, size_t size) {
    // Exactly sized copies: a read or write past either shows under the sanitizers.
    Bytes in(stream);
    Decoded decoded{Bytes(size), false};
    std::vector<uint16_t> probabilities(decompressProbabilityCount);
    decoded.whole = decompressStream(in.data(), static_cast<uint32_t>(in.size()), decoded.bytes.data(),
                                     static_cast<uint32_t>(size), probabilities.data()) != 0;
    return decoded;
}

// A repeatable stream of bytes no coder can shrink.
Bytes noise(size_t size, uint32_t seed) {
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>(seed >> 24);
    }
    return bytes;
}

Bytes repeated(const std::string& text, size_t times) {
    Bytes bytes;
    for (size_t i = 0; i < times; i++) bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

struct EdgeCase {
    const char* what;
    Bytes input;
};

std::vector<EdgeCase> edgeCases() {
    Bytes mixed = noise(3000, 7);
    const Bytes text = repeated("ord  3 row 16 seconds 21.34 TICK\r", 40);
    mixed.insert(mixed.end(), text.begin(), text.end());
    mixed.insert(mixed.end(), mixed.begin(), mixed.begin() + 2000);  // a long match far back
    return {
        {"empty", {}},
        {"one byte", {0x42}},
        {"two equal bytes", {0, 0}},
        {"a long run of zeros", Bytes(100000, 0)},
        {"a long run of 0xff", Bytes(70000, 0xff)},
        {"a two-byte pattern", repeated("\x01\xfe", 5000)},
        {"incompressible bytes", noise(20000, 1)},
        {"noise, text and a far repeat", mixed},
        {"every byte value", [] {
             Bytes bytes(256);
             for (int i = 0; i < 256; i++) bytes[i] = static_cast<uint8_t>(i);
             return bytes;
         }()},
    };
}

TEST(CompressRoundTrip, EdgeInputsComeBackIdentical) {
    for (const EdgeCase& edge : edgeCases()) {
        SCOPED_TRACE(edge.what);
        const Bytes stream = compressStream(edge.input);
        const Decoded decoded = decompress(stream, edge.input.size());
        EXPECT_TRUE(decoded.whole);
        EXPECT_EQ(decoded.bytes, edge.input);
    }
}

TEST(CompressRoundTrip, ShrinksWhatRepeatsAndBarelyGrowsNoise) {
    EXPECT_LT(compressStream(Bytes(100000, 0)).size(), 40u);
    const Bytes random = noise(20000, 1);
    EXPECT_LT(compressStream(random).size(), random.size() + random.size() / 32);
}

TEST(CompressRoundTrip, TheSameInputGivesTheSameBytes) {
    for (const EdgeCase& edge : edgeCases()) {
        SCOPED_TRACE(edge.what);
        EXPECT_EQ(compressStream(edge.input), compressStream(edge.input));
    }
}

TEST(CompressRoundTrip, EveryCorpusModuleComesBackIdentical) {
    if (!haveCorpus()) GTEST_SKIP() << noCorpusReason();
    for (const auto& path : corpusModules()) {
        SCOPED_TRACE(path.filename().string());
        const Bytes module = readFile(path);
        const Decoded decoded = decompress(compressStream(module), module.size());
        EXPECT_TRUE(decoded.whole);
        EXPECT_TRUE(decoded.bytes == module);
    }
}

TEST(CompressRoundTrip, ACutOrCorruptStreamIsToldAndStaysInBounds) {
    const Bytes input = repeated("Extended Module: a song for a test ", 200);
    const Bytes stream = compressStream(input);
    ASSERT_GT(stream.size(), 16u);

    const Bytes cut(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2));
    EXPECT_FALSE(decompress(cut, input.size()).whole);
    // A stream that asks for a copy from before the start: the first decision says "copy".
    EXPECT_FALSE(decompress(Bytes(8, 0xff), input.size()).whole);
    // Asked for more than it holds, the stream runs past its end.
    EXPECT_FALSE(decompress(stream, input.size() * 4).whole);
    // Any bytes at all decode within bounds (the sanitizers watch), whole or not.
    for (uint32_t seed = 0; seed < 64; seed++) decompress(noise(64 + seed * 7, seed), 5000);
}

TEST(CompressedSong, HeaderSizeAndStreamComeBack) {
    const Bytes song = repeated("Extended Module: ", 100);
    const Bytes packed = compressSong(song);
    uint32_t size = 0;
    ASSERT_TRUE(compressedSongHeader(packed.data(), static_cast<uint32_t>(packed.size()), &size));
    EXPECT_EQ(size, song.size());
    uint8_t* unpacked = compressedSongUnpack(packed.data(), static_cast<uint32_t>(packed.size()), &size);
    ASSERT_NE(unpacked, nullptr);
    EXPECT_EQ(Bytes(unpacked, unpacked + size), song);
    std::free(unpacked);
}

TEST(CompressedSong, AnXmModuleOrABrokenHeaderIsNotUnpacked) {
    const Bytes module = repeated("Extended Module: ", 2);
    uint32_t size = 0;
    EXPECT_FALSE(compressedSongHeader(module.data(), static_cast<uint32_t>(module.size()), &size));
    Bytes tooLarge = compressSong(module);
    tooLarge[7] = 0x7f;  // claims 2 GB
    EXPECT_EQ(compressedSongUnpack(tooLarge.data(), static_cast<uint32_t>(tooLarge.size()), &size), nullptr);
    const Bytes cutHeader(compressedSongMagic, compressedSongMagic + 4);
    EXPECT_FALSE(compressedSongHeader(cutHeader.data(), static_cast<uint32_t>(cutHeader.size()), &size));
}

}  // namespace
