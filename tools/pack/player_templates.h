// The ready-built players songbox-pack starts from, linked into it by the
// build (cmake/Pack.cmake): a size build of songbox for each system.
#pragma once

#include <cstdint>
#include <span>

enum class PackTarget { windowsPe, linuxElf };

// The template player's bytes, as built.
std::span<const uint8_t> playerTemplate(PackTarget target);
