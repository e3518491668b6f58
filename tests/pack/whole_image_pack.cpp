// A Windows player compressed whole (tools/pack/pe_image_pack.h) of the song
// SONG, written to OUT, for the tests that play it under wine:
//
//   whole_image_pack SONG OUT
//
// Prints the parts of the player, one "part bytes" line each, then its size
// as "total bytes". Exits 1, with the problem on standard error, when the
// player cannot be made.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/pack/pack_test_support.h"
#include "tools/pack/pe_image_pack.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: whole_image_pack SONG OUT\n");
        return 2;
    }
    const std::vector<uint8_t> song = packtest::readFile(argv[1]);
    std::vector<uint8_t> player;
    PackedParts parts;
    std::string problem;
    if (!peImagePack(song, &player, &parts, &problem)) {
        std::fprintf(stderr, "whole_image_pack: %s\n", problem.c_str());
        return 1;
    }
    packtest::writeFile(argv[2], player);
    const std::pair<const char*, uint64_t> lines[] = {{"headers", parts.headers}, {"imports", parts.imports},
                                                      {"stub", parts.stub},       {"code", parts.code},
                                                      {"song", parts.song},       {"total", player.size()}};
    for (const auto& [part, bytes] : lines) std::printf("%s %llu\n", part, static_cast<unsigned long long>(bytes));
    return 0;
}
