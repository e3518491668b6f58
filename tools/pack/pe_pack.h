// Putting a song into a Windows player: a PE32+ (x86-64) or PE32 (i386)
// executable whose last section, in memory and in the file, ends the file.
// The song goes in as the player's only resource (tools/pack/pe_resources.h),
// at the end of that section: in place of the player's own resources, which
// must lie there (in a last section .rsrc of their own, or as a packed player
// has them), or after what the section holds when the player has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tools/pack/pe_image_pack.h"

// The player with the song as its resource, and where its bytes go: the
// resources to the song; the section of the import tables (with the data
// that shares it) to imports; the other sections' contents to code; the
// headers and every padding to headers; no stub. False, with *problem saying
// what about the player or the song stops it (one line, no final period),
// when it cannot be done; *packed is then left empty.
bool pePack(std::span<const uint8_t> player, std::span<const uint8_t> song, std::vector<uint8_t>* packed,
            PackedParts* parts, std::string* problem);

// The checksum of the optional header, as Windows computes it: the file's
// 16-bit words summed with end-around carry, the checksum field itself
// counted as 0, plus the file's length. checksumField is that field's offset.
uint32_t peChecksum(std::span<const uint8_t> image, size_t checksumField);
