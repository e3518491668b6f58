// A Windows player compressed whole: its code and data, with the song as
// its resource, compressed together behind a start-up stub of our own that
// decompresses them into place and jumps to the player's entry. The import
// tables stay as they are, for Windows's loader.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Where the bytes of a packed player go; their sum is the file's size.
struct PackedParts {
    uint64_t headers = 0;  // the file's headers, section table, and the padding of its sections
    uint64_t imports = 0;  // import tables and data left uncompressed
    uint64_t stub = 0;     // the start-up stub that decompresses the image
    uint64_t code = 0;     // the player's code and read-only data (compressed or not)
    uint64_t song = 0;     // the song (compressed or not), with its resource directory
};

// The Windows compo player with the song, compressed whole, from the
// templates songbox-pack carries. False, with *problem saying what stops it
// (one line, no final period), when it cannot be done.
bool peImagePack(std::span<const uint8_t> song, std::vector<uint8_t>* packed, PackedParts* parts,
                 std::string* problem);
