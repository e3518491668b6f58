// Putting a song into a Linux player: a 64-bit little-endian ELF executable
// whose section elfSongSection holds the song record (a 32-bit little-endian byte
// count, then the song's bytes; a few zero bytes of alignment may come first)
// and is alone in the last loaded segment, last in the file and in memory.
// The record is replaced and that segment resized; the parts of the file
// that are not loaded (section names, the section header table) move behind it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pack/pe_image_pack.h"

// The section of a Linux player that holds its song record: the one the
// x86-64 linkers place after .bss, in a segment of its own, the last in the
// file and in memory. Named here only: the build assembles the record into
// it (cmake/EmbedSong.cmake) and bench/tiny_sizes.py finds it, both reading
// the name from this line, so keep it one line in this form.
constexpr std::string_view elfSongSection = ".lrodata";

// The player with the song as its record, and where its bytes go: the record
// (its byte count and the song) to the song; the sections that serve the
// dynamic linker to imports; the other loaded sections to code; the headers,
// what is not loaded and every padding to headers; no stub. False, with
// *problem saying what about the player or the song stops it (one line, no
// final period), when it cannot be done; *packed is then left empty.
bool elfPack(std::span<const uint8_t> player, std::span<const uint8_t> song, std::vector<uint8_t>* packed,
             PackedParts* parts, std::string* problem);
