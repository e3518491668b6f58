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
#include "tools/pack/pe_read.h"
#include "tools/pack/pe_resources.h"

namespace {

// Resources added after a section's contents start at this alignment (bytes):
// the 32-bit fields of their directories, and the song's alignment within them.
constexpr uint32_t addedResourceAlignment = 8;

// ---- where the resources go --------------------------------------------

// The last section in memory, when it is also the last in the file and ends
// it; null otherwise, with the problem told. Whatever followed it (a
// signature, debugging symbols, appended data) would be lost.
const PeSection* lastSection(std::span<const uint8_t> bytes, const PeImage& image, std::string* problem) {
    const PeSection* last = &*std::max_element(image.sections.begin(), image.sections.end(),
                                               [](const PeSection& a, const PeSection& b) { return a.address < b.address; });
    for (const PeSection& section : image.sections) {
        if (&section != last && section.rawSize > 0 && section.rawOffset >= last->rawOffset) {
            *problem = "its section " + peSectionName(bytes, section) + " lies after " + peSectionName(bytes, *last) +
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
    const uint32_t address = peDirectoryField(bytes, image, peResourceDirectory, 0);
    const uint32_t size = peDirectoryField(bytes, image, peResourceDirectory, peDirectorySizeAt);
    const uint32_t contents = peSectionBytes(last);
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
        if (index == peResourceDirectory || index == peCertificateDirectory) continue;
        const uint64_t end = uint64_t{peDirectoryField(bytes, image, index, 0)} +
                             peDirectoryField(bytes, image, index, peDirectorySizeAt);
        if (peDirectoryField(bytes, image, index, peDirectorySizeAt) > 0 && end > from) {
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
    writeU32(packed, section.header + peVirtualSizeAt, sectionBytes);
    writeU32(packed, section.header + peRawSizeAt, rawBytes);
    // Whatever the linker counted, it changes by what the section's raw data does.
    const uint32_t kind = readU32(*packed, section.header + peCharacteristicsAt);
    moveCount(packed, image.optionalHeader + peCodeBytesAt, kind & peCodeSection, section.rawSize, rawBytes);
    moveCount(packed, image.optionalHeader + peInitializedDataBytesAt, kind & peInitializedDataSection, section.rawSize,
              rawBytes);
    writeU32(packed, image.optionalHeader + peImageBytesAt, imageBytes);
    const size_t directory = image.directories + peResourceDirectory * peDirectoryBytes;
    writeU32(packed, directory, section.address + place.offset);
    writeU32(packed, directory + peDirectorySizeAt, resourceBytes);
    const size_t checksumField = image.optionalHeader + peChecksumAt;
    writeU32(packed, checksumField, peChecksum(*packed, checksumField));
}

PackedParts packedParts(std::span<const uint8_t> player, const PeImage& image, const ResourcePlace& place,
                        uint64_t resourceBytes, uint64_t fileBytes) {
    const uint32_t imports = peDirectoryField(player, image, peImportDirectory, 0);
    PackedParts parts;
    for (const PeSection& section : image.sections) {
        // The resource section's contents up to the resources, zeros after the file's included.
        const uint64_t contents = &section == place.section ? place.offset : peMappedRawBytes(section);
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
    if (imageBytes >= peAddressLimit || section.rawOffset + rawBytes >= peAddressLimit) {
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
