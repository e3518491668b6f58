// Reading a Windows player that songbox-pack made, for the tests, as the
// system's loader reads it: its headers, its sections, and the resource
// tree, walked to the song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pack/little_endian.h"

namespace packtest {

struct Section {
    std::string name;
    size_t header;  // file offset of its section header
    uint32_t virtualSize, address, rawSize, rawOffset, characteristics;
};

struct PeView {
    std::vector<uint8_t> bytes;
    size_t optional;  // file offset of the optional header
    size_t directories;
    std::vector<Section> sections;

    uint32_t field(size_t at) const { return readU32(bytes, optional + at); }
    uint32_t initializedData() const { return field(8); }
    uint32_t sectionAlignment() const { return field(32); }
    uint32_t fileAlignment() const { return field(36); }
    uint32_t imageSize() const { return field(56); }
    uint32_t headersSize() const { return field(60); }
    size_t checksumAt() const { return optional + 64; }
    uint32_t directoryAddress(int index) const { return readU32(bytes, directories + 8 * index); }
    uint32_t directorySize(int index) const { return readU32(bytes, directories + 8 * index + 4); }

    // The file offset of an address in a section's raw data.
    size_t fileOffset(uint32_t address) const;
};

constexpr int importDirectory = 1;  // indices among the data directories
constexpr int resourceDirectory = 2;

PeView peView(std::vector<uint8_t> bytes);

// The bytes of the resource of the given type and name, in whatever language
// comes first; empty when it is not found.
std::vector<uint8_t> findResource(const PeView& pe, std::string_view type, std::string_view name);

}  // namespace packtest
