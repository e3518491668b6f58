// The ready-built players songbox-pack starts from, linked into it by the
// build (cmake/Pack.cmake): a size build of songbox for each system.
#pragma once

#include <cstdint>
#include <span>

enum class PackTarget { windowsPe, linuxElf };

// The template player's bytes, as built.
std::span<const uint8_t> playerTemplate(PackTarget target);

// The Windows player that songbox-pack compresses whole with its song, and
// the start-up stub that unpacks it (tools/pack/pe_image_pack.h), as built.
std::span<const uint8_t> wholeImageTemplate();
std::span<const uint8_t> wholeImageStub();
