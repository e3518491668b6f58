// What the plain packers of both systems (tools/pack/elf_pack.h,
// tools/pack/pe_pack.h) are held to alike, over one table of their
// templates: the parts add up to the file, with no stub; a packed player
// takes another song as its template would; a template cut anywhere is
// refused. What each system's player holds is in pack_elf_test and
// pack_pe_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pack/pack_test_support.h"

namespace {

using namespace packtest;

std::vector<uint8_t> packedBytes(const PlainTemplate& plain, const std::vector<uint8_t>& player,
                                 const std::vector<uint8_t>& song, PackedParts* parts = nullptr) {
    std::vector<uint8_t> packed;
    PackedParts told;
    std::string problem;
    EXPECT_TRUE(plain.pack(player, song, &packed, &told, &problem)) << problem;
    if (parts) *parts = told;
    return packed;
}

TEST(PlainPack, ThePartsAddUpToTheFileWithNoStub) {
    for (const PlainTemplate& plain : plainTemplates()) {
        for (const std::vector<uint8_t>& song : {smallSong(), largeSong()}) {
            SCOPED_TRACE(plain.name + ", a song of " + std::to_string(song.size()) + " bytes");
            PackedParts parts;
            const std::vector<uint8_t> player = packedBytes(plain, plain.player, song, &parts);
            EXPECT_EQ(parts.headers + parts.imports + parts.stub + parts.code + parts.song, player.size());
            EXPECT_EQ(parts.stub, 0u);
        }
    }
}

// The song of a packed player is where the next song replaces it.
TEST(PlainPack, APackedPlayerTakesAnotherSongAsItsTemplateWould) {
    for (const PlainTemplate& plain : plainTemplates()) {
        SCOPED_TRACE(plain.name);
        const std::vector<uint8_t> once = packedBytes(plain, plain.player, smallSong());
        EXPECT_EQ(packedBytes(plain, once, largeSong()), packedBytes(plain, plain.player, largeSong()));
        EXPECT_EQ(packedBytes(plain, packedBytes(plain, once, largeSong()), smallSong()), once);
    }
}

// Every prefix of the headers, and of the rest by a stride: each refused,
// none read beyond its end (the sanitizer builds see to that).
TEST(PlainPack, ATemplateCutShortIsRefused) {
    constexpr size_t everyByteUpTo = 2048;
    constexpr size_t strideBeyond = 4093;  // bytes; prime, so the cuts fall anywhere in a page
    const std::vector<uint8_t> song = smallSong();
    for (const PlainTemplate& plain : plainTemplates()) {
        SCOPED_TRACE(plain.name);
        const std::span<const uint8_t> player = plain.player;
        for (size_t cut = 0; cut < player.size(); cut += cut < everyByteUpTo ? 1 : strideBeyond) {
            std::vector<uint8_t> packed;
            PackedParts parts;
            std::string problem;
            ASSERT_FALSE(plain.pack(player.first(cut), song, &packed, &parts, &problem)) << "cut at " << cut;
            ASSERT_FALSE(problem.empty());
        }
    }
}

}  // namespace
