// The resources of a packed Windows player: the song alone, as the resource
// "XMFILE" of type "XM", where the player finds it through FindResource.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

// Bytes of the resources to put before the song's own (directories, names).
uint32_t peResourceHeaderBytes();

// The resource tree holding the song, as it is laid out from the given
// address (relative to the image base; a multiple of 8): root directory,
// type "XM", name "XMFILE", language 0, the data entry, the two names, then
// the song's bytes. Time stamps and versions are 0, so the same song always
// gives the same bytes.
std::vector<uint8_t> peResources(std::span<const uint8_t> song, uint32_t address);
