// The player's image keeps every byte it has up to where the resources go in
// its last section; the resources follow, padded to the file alignment, and
// the header fields that follow from the section's new size are set again:
// the section's virtual and raw sizes, the image's size, the sizes of code
// and initialized data, the resource directory, and the checksum. Nothing
// before the resources moves, so no address the code uses changes.
#include "tools/pack/pe_pack.h"

#include <algorithm>
#include <cstring>

#include "tools/pack/little_endian.h"
#include "tools/pack/pe_resources.h"

namespace {

// ---- the image's headers: field offsets --------------------------------

constexpr size_t dosHeaderBytes = 64;
constexpr uint16_t dosMagic = 0x5a4d;               // "MZ"
constexpr size_t peHeaderOffsetAt = 0x3c;           // in the MS-DOS header: where the PE signature is
constexpr uint32_t peSignature = 0x00004550;        // "PE\0\0"
constexpr size_t peSignatureBytes = 4;
// The COFF file header, from its start.
constexpr size_t coffHeaderBytes = 20;
constexpr size_t sectionCountAt = 2;
constexpr size_t optionalHeaderBytesAt = 16;
// The optional header, from its start; PE32 and PE32+ differ only in the
// width of a few fields before the data directories.
constexpr uint16_t pe32Magic = 0x10b;
constexpr uint16_t pe32PlusMagic = 0x20b;
constexpr size_t codeBytesAt = 4;
constexpr size_t initializedDataBytesAt = 8;
constexpr size_t sectionAlignmentAt = 32;
constexpr size_t fileAlignmentAt = 36;
constexpr size_t imageBytesAt = 56;
constexpr size_t checksumAt = 64;
constexpr size_t pe32DirectoryCountAt = 92;     // the directories follow the count
constexpr size_t pe32PlusDirectoryCountAt = 108;
constexpr size_t directoryCountBytes = 4;
constexpr size_t directoryBytes = 8;            // address, size
constexpr size_t directorySizeAt = 4;
constexpr uint32_t importDirectory = 1;         // index among the directories
constexpr uint32_t resourceDirectory = 2;
constexpr uint32_t certificateDirectory = 4;    // holds a file offset, not an address
// A section header.
constexpr size_t sectionHeaderBytes = 40;
constexpr size_t sectionNameBytes = 8;
constexpr size_t virtualSizeAt = 8;
constexpr size_t virtualAddressAt = 12;
constexpr size_t rawSizeAt = 16;
constexpr size_t rawOffsetAt = 20;
constexpr size_t characteristicsAt = 36;
constexpr uint32_t codeSection = 0x20;             // characteristics flags
constexpr uint32_t initializedDataSection = 0x40;

// Resources added after a section's contents start at this alignment (bytes):
// the 32-bit fields of their directories, and the song's alignment within them.
constexpr uint32_t addedResourceAlignment = 8;
constexpr uint64_t addressLimit = uint64_t{1} << 32;  // addresses and offsets are 32-bit fields

// ---- reading the player ------------------------------------------------

struct PeSection {
    size_t header;  // file offset of its section header
    uint32_t virtualSize;
    uint32_t address;  // relative to the image base
    uint32_t rawSize;
    uint32_t rawOffset;
};

struct PeImage {
    size_t optionalHeader;  // file offsets
    size_t directories;
    uint32_t directoryCount;
    uint32_t sectionAlignment;  // bytes
    uint32_t fileAlignment;     // bytes
    std::vector<PeSection> sections;
};

// The MS-DOS and COFF headers; the optional header's offset and size.
bool peReadFileHeader(std::span<const uint8_t> bytes, PeImage* image, uint16_t* sectionCount,
                      uint16_t* optionalBytes, std::string* problem) {
    if (bytes.size() < dosHeaderBytes || readU16(bytes, 0) != dosMagic) {
        *problem = "not a Windows executable (no MZ header)";
        return false;
    }
    const size_t signature = readU32(bytes, peHeaderOffsetAt);
    if (!spanFits(bytes.size(), signature, peSignatureBytes + coffHeaderBytes) ||
        readU32(bytes, signature) != peSignature) {
        *problem = "not a Windows executable (no PE header)";
        return false;
    }
    const size_t coffHeader = signature + peSignatureBytes;
    *sectionCount = readU16(bytes, coffHeader + sectionCountAt);
    *optionalBytes = readU16(bytes, coffHeader + optionalHeaderBytesAt);
    image->optionalHeader = coffHeader + coffHeaderBytes;
    return true;
}

// The alignments and the data directories, PE32 or PE32+.
bool peReadOptionalHeader(std::span<const uint8_t> bytes, uint16_t optionalBytes, PeImage* image,
                          std::string* problem) {
    if (!spanFits(bytes.size(), image->optionalHeader, optionalBytes) || optionalBytes < checksumAt + 4) {
        *problem = "its optional header is cut short";
        return false;
    }
    const uint16_t magic = readU16(bytes, image->optionalHeader);
    if (magic != pe32Magic && magic != pe32PlusMagic) {
        *problem = "its optional header is neither PE32 nor PE32+";
        return false;
    }
    const size_t end = image->optionalHeader + optionalBytes;
    const size_t countAt = image->optionalHeader + (magic == pe32Magic ? pe32DirectoryCountAt : pe32PlusDirectoryCountAt);
    image->directories = countAt + directoryCountBytes;
    image->directoryCount = image->directories <= end ? readU32(bytes, countAt) : 0;
    if (image->directoryCount <= resourceDirectory || image->directoryCount > (end - image->directories) / directoryBytes) {
        *problem = "its optional header has no room for a resource directory";
        return false;
    }
    image->sectionAlignment = readU32(bytes, image->optionalHeader + sectionAlignmentAt);
    image->fileAlignment = readU32(bytes, image->optionalHeader + fileAlignmentAt);
    if (image->sectionAlignment == 0 || image->fileAlignment == 0) {
        *problem = "its section or file alignment is 0";
        return false;
    }
    return true;
}

bool peRead(std::span<const uint8_t> bytes, PeImage* image, std::string* problem) {
    uint16_t sectionCount = 0, optionalBytes = 0;
    if (!peReadFileHeader(bytes, image, &sectionCount, &optionalBytes, problem) ||
        !peReadOptionalHeader(bytes, optionalBytes, image, problem))
        return false;
    const size_t table = image->optionalHeader + optionalBytes;
    if (sectionCount == 0 || !spanFits(bytes.size(), table, uint64_t{sectionCount} * sectionHeaderBytes)) {
        *problem = "its section table is empty or cut short";
        return false;
    }
    image->sections.clear();
    for (size_t header = table; header < table + sectionCount * sectionHeaderBytes; header += sectionHeaderBytes) {
        image->sections.push_back({header, readU32(bytes, header + virtualSizeAt),
                                   readU32(bytes, header + virtualAddressAt), readU32(bytes, header + rawSizeAt),
                                   readU32(bytes, header + rawOffsetAt)});
    }
    return true;
}

std::string sectionName(std::span<const uint8_t> bytes, const PeSection& section) {
    const auto* name = reinterpret_cast<const char*>(bytes.data() + section.header);
    return std::string(name, strnlen(name, sectionNameBytes));
}

uint32_t directoryField(std::span<const uint8_t> bytes, const PeImage& image, uint32_t index, size_t at) {
    return readU32(bytes, image.directories + index * directoryBytes + at);
}

// ---- where the resources go --------------------------------------------

// The last section in memory, when it is also the last in the file and ends
// it; null otherwise, with the problem told. Whatever followed it (a
// signature, debugging symbols, appended data) would be lost.
const PeSection* lastSection(std::span<const uint8_t> bytes, const PeImage& image, std::string* problem) {
    const PeSection* last = &*std::max_element(image.sections.begin(), image.sections.end(),
                                               [](const PeSection& a, const PeSection& b) { return a.address < b.address; });
    for (const PeSection& section : image.sections) {
        if (&section != last && section.rawSize > 0 && section.rawOffset >= last->rawOffset) {
            *problem = "its section " + sectionName(bytes, section) + " lies after " + sectionName(bytes, *last) +
                       " in the file, which is last in memory";
            return nullptr;
        }
    }
    const uint64_t end = uint64_t{last->rawOffset} + last->rawSize;
    if (end == bytes.size()) return last;
    const uint64_t after = bytes.size() - end;
    *problem = end > bytes.size() ? "its last section runs past the end of the file"
                                  : std::to_string(after) + (after == 1 ? " byte follows" : " bytes follow") +
                                        " its last section, which must end the file";
    return nullptr;
}

// The last section and where in it the resources start: where its
// resources start when it holds them, which are replaced (a section .rsrc of
// their own, or a player packed before); after what it holds when the player
// has none.
struct ResourcePlace {
    const PeSection* section;
    uint32_t offset;  // bytes from the section's start
};

bool findResourcePlace(std::span<const uint8_t> bytes, const PeImage& image, ResourcePlace* place,
                       std::string* problem) {
    place->section = lastSection(bytes, image, problem);
    if (!place->section) return false;
    const PeSection& last = *place->section;
    const uint32_t address = directoryField(bytes, image, resourceDirectory, 0);
    const uint32_t size = directoryField(bytes, image, resourceDirectory, directorySizeAt);
    const uint32_t contents = last.virtualSize > 0 ? last.virtualSize : last.rawSize;
    if (address == 0 && size == 0) {
        place->offset = static_cast<uint32_t>(alignUp(contents, addedResourceAlignment));
    } else if (address >= last.address && address - last.address < contents) {
        place->offset = address - last.address;
    } else {
        *problem = "its resources are not in its last section";
        return false;
    }
    // What the resources replace or follow, no other directory may point into.
    const uint64_t from = uint64_t{last.address} + place->offset;
    for (uint32_t index = 0; index < image.directoryCount; ++index) {
        if (index == resourceDirectory || index == certificateDirectory) continue;
        const uint64_t end = uint64_t{directoryField(bytes, image, index, 0)} +
                             directoryField(bytes, image, index, directorySizeAt);
        if (directoryField(bytes, image, index, directorySizeAt) > 0 && end > from) {
            *problem = "its data directory " + std::to_string(index) + " lies where the resources go";
            return false;
        }
    }
    return true;
}

// ---- the packed player -------------------------------------------------

// A size field of the optional header that counts the raw data of every
// section of a kind, when the section is of that kind.
void moveCount(std::vector<uint8_t>* packed, size_t field, bool counted, uint32_t oldRaw, uint32_t newRaw) {
    if (counted) writeU32(packed, field, readU32(*packed, field) - oldRaw + newRaw);
}

// Sets the header fields that follow from the section's new size.
void setSizes(std::vector<uint8_t>* packed, const PeImage& image, const ResourcePlace& place, uint32_t resourceBytes,
              uint32_t sectionBytes, uint32_t rawBytes, uint32_t imageBytes) {
    const PeSection& section = *place.section;
    writeU32(packed, section.header + virtualSizeAt, sectionBytes);
    writeU32(packed, section.header + rawSizeAt, rawBytes);
    // Whatever the linker counted, it changes by what the section's raw data does.
    const uint32_t kind = readU32(*packed, section.header + characteristicsAt);
    moveCount(packed, image.optionalHeader + codeBytesAt, kind & codeSection, section.rawSize, rawBytes);
    moveCount(packed, image.optionalHeader + initializedDataBytesAt, kind & initializedDataSection, section.rawSize,
              rawBytes);
    writeU32(packed, image.optionalHeader + imageBytesAt, imageBytes);
    const size_t directory = image.directories + resourceDirectory * directoryBytes;
    writeU32(packed, directory, section.address + place.offset);
    writeU32(packed, directory + directorySizeAt, resourceBytes);
    const size_t checksumField = image.optionalHeader + checksumAt;
    writeU32(packed, checksumField, peChecksum(*packed, checksumField));
}

// The bytes a section holds, as far as the file has them.
uint64_t sectionContents(const PeSection& section) {
    return std::min(section.virtualSize > 0 ? section.virtualSize : section.rawSize, section.rawSize);
}

PackedParts packedParts(std::span<const uint8_t> player, const PeImage& image, const ResourcePlace& place,
                        uint64_t resourceBytes, uint64_t fileBytes) {
    const uint32_t imports = directoryField(player, image, importDirectory, 0);
    PackedParts parts;
    for (const PeSection& section : image.sections) {
        // The resource section's contents up to the resources, zeros after the file's included.
        const uint64_t contents = &section == place.section ? place.offset : sectionContents(section);
        const bool holdsImports = imports >= section.address && imports - section.address < contents;
        (holdsImports ? parts.imports : parts.code) += contents;
    }
    parts.song = resourceBytes;
    parts.headers = fileBytes - parts.imports - parts.code - parts.song;
    return parts;
}

}  // namespace

uint32_t peChecksum(std::span<const uint8_t> image, size_t checksumField) {
    auto byteAt = [&](size_t at) -> uint32_t {
        const bool inField = at >= checksumField && at < checksumField + 4;
        return at < image.size() && !inField ? image[at] : 0;
    };
    uint32_t sum = 0;  // 16 bits, carried round after every word
    for (size_t at = 0; at < image.size(); at += 2) {
        sum += byteAt(at) | byteAt(at + 1) << 8;
        sum = (sum & 0xffff) + (sum >> 16);
    }
    return static_cast<uint32_t>(sum + image.size());
}

bool pePack(std::span<const uint8_t> player, std::span<const uint8_t> song, std::vector<uint8_t>* packed,
            PackedParts* parts, std::string* problem) {
    packed->clear();
    PeImage image;
    ResourcePlace place;
    if (!peRead(player, &image, problem) || !findResourcePlace(player, image, &place, problem)) return false;
    const PeSection& section = *place.section;

    const uint64_t resourceBytes = peResourceHeaderBytes() + uint64_t{song.size()};
    const uint64_t sectionBytes = place.offset + resourceBytes;
    const uint64_t rawBytes = alignUp(sectionBytes, image.fileAlignment);
    const uint64_t imageBytes = alignUp(section.address + sectionBytes, image.sectionAlignment);
    if (imageBytes >= addressLimit || section.rawOffset + rawBytes >= addressLimit) {
        *problem = "the song is too large for a Windows executable";
        return false;
    }

    // What the section holds before the resources, as far as the file has it; zeros beyond.
    const size_t kept = section.rawOffset + std::min(place.offset, section.rawSize);
    packed->assign(player.begin(), player.begin() + kept);
    packed->resize(section.rawOffset + place.offset, 0);
    const std::vector<uint8_t> resources = peResources(song, section.address + place.offset);
    packed->insert(packed->end(), resources.begin(), resources.end());
    packed->resize(section.rawOffset + rawBytes, 0);
    setSizes(packed, image, place, static_cast<uint32_t>(resourceBytes), static_cast<uint32_t>(sectionBytes),
             static_cast<uint32_t>(rawBytes), static_cast<uint32_t>(imageBytes));
    *parts = packedParts(player, image, place, resourceBytes, packed->size());
    return true;
}
