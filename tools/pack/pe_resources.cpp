// Three directories deep, each with one entry: types ("XM"), names of that
// type ("XMFILE"), languages of that name (0, neutral); then the data entry,
// the two names as counted UTF-16 strings, and the song. Offsets in the
// directories count from the root; the data entry gives the song's address.
#include "tools/pack/pe_resources.h"

#include <algorithm>
#include <string_view>

#include "app/resource_stream.h"
#include "tools/pack/little_endian.h"

namespace {

constexpr uint32_t directoryHeaderBytes = 16;  // characteristics, time stamp, version: all 0; entry counts
constexpr uint32_t namedEntryCountAt = 12;
constexpr uint32_t idEntryCountAt = 14;
constexpr uint32_t entryBytes = 8;             // name (or ID), then where its directory or data entry is
constexpr uint32_t dataEntryBytes = 16;        // address, size, code page 0, reserved 0
constexpr uint32_t dataSizeAt = 4;
constexpr uint32_t nameIsString = 0x80000000;  // entry name: the offset of a counted string
constexpr uint32_t isSubdirectory = 0x80000000;
constexpr uint32_t neutralLanguage = 0;
constexpr uint32_t songAlignment = 8;          // bytes

constexpr uint32_t oneEntryDirectoryBytes = directoryHeaderBytes + entryBytes;
constexpr uint32_t typesAt = 0;
constexpr uint32_t namesAt = typesAt + oneEntryDirectoryBytes;
constexpr uint32_t languagesAt = namesAt + oneEntryDirectoryBytes;
constexpr uint32_t dataEntryAt = languagesAt + oneEntryDirectoryBytes;
constexpr uint32_t typeNameAt = dataEntryAt + dataEntryBytes;

constexpr std::string_view songType = embeddedSongType;
constexpr std::string_view songName = embeddedSongName;

constexpr uint32_t countedStringBytes(std::string_view text) { return static_cast<uint32_t>(2 + 2 * text.size()); }

constexpr uint32_t songNameAt = typeNameAt + countedStringBytes(songType);
constexpr uint32_t namesEnd = songNameAt + countedStringBytes(songName);
constexpr uint32_t songAt = (namesEnd + songAlignment - 1) / songAlignment * songAlignment;

void writeDirectory(std::vector<uint8_t>* tree, uint32_t at, uint16_t namedEntries, uint16_t idEntries,
                    uint32_t name, uint32_t target) {
    writeU16(tree, at + namedEntryCountAt, namedEntries);
    writeU16(tree, at + idEntryCountAt, idEntries);
    writeU32(tree, at + directoryHeaderBytes, name);
    writeU32(tree, at + directoryHeaderBytes + 4, target);
}

// ASCII only, which the names are.
void writeCountedString(std::vector<uint8_t>* tree, uint32_t at, std::string_view text) {
    writeU16(tree, at, static_cast<uint16_t>(text.size()));
    for (size_t i = 0; i < text.size(); ++i) writeU16(tree, at + 2 + 2 * i, static_cast<uint8_t>(text[i]));
}

}  // namespace

uint32_t peResourceHeaderBytes() { return songAt; }

std::vector<uint8_t> peResources(std::span<const uint8_t> song, uint32_t address) {
    std::vector<uint8_t> tree(songAt + song.size(), 0);
    writeDirectory(&tree, typesAt, 1, 0, nameIsString | typeNameAt, isSubdirectory | namesAt);
    writeDirectory(&tree, namesAt, 1, 0, nameIsString | songNameAt, isSubdirectory | languagesAt);
    writeDirectory(&tree, languagesAt, 0, 1, neutralLanguage, dataEntryAt);
    writeU32(&tree, dataEntryAt, address + songAt);
    writeU32(&tree, dataEntryAt + dataSizeAt, static_cast<uint32_t>(song.size()));
    writeCountedString(&tree, typeNameAt, songType);
    writeCountedString(&tree, songNameAt, songName);
    std::copy(song.begin(), song.end(), tree.begin() + songAt);
    return tree;
}
