// A Windows player compressed whole: its code and read-only data, with the
// song as its resource, compressed together behind a start-up stub of our
// own (platform/windows/entry/image_start.c) that unpacks them into place
// and jumps to the player's entry. The section of the import tables (with
// the player's initialised data) stays as it is, for Windows's loader.
//
// The packed image has three sections:
//   - the template's import section, as it is (read and written);
//   - a section reserved for the image, with no bytes in the file: the
//     loader fills it with zeros, the stub unpacks the player's code,
//     read-only data and resources into it at the addresses the template
//     had them, and the decoder's table lies past them. The only section
//     both written and run;
//   - the stub, then the compressed stream (read and run).
// Windows's loader resolves the imports before the stub runs; the player
// then finds its song by FindResource as in any other form.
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

// The same from the given template player and start-up stub, as built
// (songbox-image-template.exe and songbox-image-stub.exe). *packed is left
// empty when it cannot be done.
bool peImagePackFrom(std::span<const uint8_t> player, std::span<const uint8_t> stub, std::span<const uint8_t> song,
                     std::vector<uint8_t>* packed, PackedParts* parts, std::string* problem);
