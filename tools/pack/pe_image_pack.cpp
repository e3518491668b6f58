// pePack first makes the player with its song as its resource, as the plain
// form has it. That image is then laid out in memory from the first byte
// after the import section that the file holds (the player's code) to the
// end of its last section (its resources), the code's branches filtered,
// and compressed as one stream. The packed file keeps the template's headers
// but for the fields that follow from its three sections, and the import
// section's bytes; the stub's code follows, its plan filled in, then the stream.
#include "tools/pack/pe_image_pack.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "compress/branch_filter.h"
#include "compress/compress.h"
#include "compress/compressed_song.h"
#include "compress/decompress.h"
#include "platform/windows/entry/image_start.h"
#include "tools/pack/little_endian.h"
#include "tools/pack/pe_pack.h"
#include "tools/pack/pe_read.h"
#include "tools/pack/player_templates.h"

namespace {

constexpr uint16_t nxCompatible = 0x100;  // DllCharacteristics: runs with data execution prevention
constexpr uint16_t dynamicBase = 0x40;    // DllCharacteristics: may be loaded at another base
constexpr uint32_t probabilityAlignment = 16;  // bytes; the table is of 16-bit entries
constexpr uint64_t probabilityBytes = uint64_t{decompressProbabilityCount} * sizeof(uint16_t);
constexpr size_t packedSectionCount = 3;  // imports, reserved, start

constexpr char reservedSectionName[] = ".image";
constexpr char startSectionName[] = ".start";
constexpr uint32_t reservedCharacteristics =
    peUninitializedDataSection | peReadableSection | peWritableSection | peExecutableSection;
constexpr uint32_t startCharacteristics = peCodeSection | peReadableSection | peExecutableSection;

bool directoryWithin(std::span<const uint8_t> bytes, const PeImage& image, uint32_t index, uint64_t from,
                     uint64_t to) {
    const uint64_t address = peDirectoryField(bytes, image, index, 0);
    return address >= from && address + peDirectoryField(bytes, image, index, peDirectorySizeAt) <= to;
}

// ---- the player, with its song as its resource ---------------------------

// Where the parts of the player lie in memory, relative to the image base.
struct ImageLayout {
    const PeSection* imports;  // the section of the import tables, kept as it is
    uint32_t reserved;         // the reserved section's start: the page after the import section
    uint32_t start;            // the first byte unpacked: that of the first section after the imports in the file
    uint32_t end;              // the last byte unpacked, plus one: the end of the last section
    uint32_t codeEnd;          // the code runs from start to here
    uint32_t resources;        // the resource directory, then the song, up to end
    uint32_t entry;            // the player's entry
    uint64_t base;             // the image base: the address of the image
};

// What the loader must see before the stub runs: a 64-bit image at a fixed
// base, its import tables in the bytes of one section below all others.
bool findImports(std::span<const uint8_t> bytes, const PeImage& image, ImageLayout* layout, std::string* problem) {
    if (image.magic != pe32PlusMagic) {
        *problem = "it is not a 64-bit executable (PE32+)";
        return false;
    }
    if ((readU16(bytes, image.optionalHeader + peDllCharacteristicsAt) & dynamicBase) ||
        (image.directoryCount > peRelocationDirectory &&
         peDirectoryField(bytes, image, peRelocationDirectory, peDirectorySizeAt) > 0)) {
        *problem = "it may be loaded at another base, which its unpacked code could not follow";
        return false;
    }
    layout->base = readU64(bytes, image.optionalHeader + pe32PlusImageBaseAt);
    layout->entry = readU32(bytes, image.optionalHeader + peEntryAt);
    layout->imports = nullptr;
    if (image.directoryCount > peImportDirectory && peDirectoryField(bytes, image, peImportDirectory, peDirectorySizeAt) > 0) {
        for (const PeSection& section : image.sections) {
            if (directoryWithin(bytes, image, peImportDirectory, section.address,
                                uint64_t{section.address} + peMappedRawBytes(section)))
                layout->imports = &section;
        }
    }
    if (!layout->imports) {
        *problem = "it has no import tables in the bytes of a section";
        return false;
    }
    const PeSection& imports = *layout->imports;
    if (image.directoryCount > peImportAddressDirectory &&
        peDirectoryField(bytes, image, peImportAddressDirectory, peDirectorySizeAt) > 0 &&
        !directoryWithin(bytes, image, peImportAddressDirectory, imports.address,
                         uint64_t{imports.address} + peMappedRawBytes(imports))) {
        *problem = "its import address table is not in the section of its import tables";
        return false;
    }
    if (!spanFits(bytes.size(), imports.rawOffset, imports.rawSize)) {
        *problem = "its section " + peSectionName(bytes, imports) + " runs past the end of the file";
        return false;
    }
    layout->reserved = static_cast<uint32_t>(alignUp(uint64_t{imports.address} + peSectionBytes(imports), image.sectionAlignment));
    for (const PeSection& section : image.sections) {
        if (&section != &imports && section.address < layout->reserved) {
            *problem = "its section " + peSectionName(bytes, section) + " lies before the end of its import section " +
                       peSectionName(bytes, imports);
            return false;
        }
    }
    return true;
}

// The extent of what is unpacked, its code and its resources.
bool layOutImage(std::span<const uint8_t> bytes, const PeImage& image, ImageLayout* layout, std::string* problem) {
    uint64_t start = peAddressLimit, end = layout->reserved, codeEnd = 0;
    for (const PeSection& section : image.sections) {
        if (&section == layout->imports) continue;
        if (section.rawSize > 0) start = std::min<uint64_t>(start, section.address);
        end = std::max(end, uint64_t{section.address} + peSectionBytes(section));
        if (readU32(bytes, section.header + peCharacteristicsAt) & peCodeSection)
            codeEnd = std::max(codeEnd, uint64_t{section.address} + peSectionBytes(section));
        if (!spanFits(bytes.size(), section.rawOffset, section.rawSize)) {
            *problem = "its section " + peSectionName(bytes, section) + " runs past the end of the file";
            return false;
        }
    }
    if (start == peAddressLimit || end >= peAddressLimit) {
        *problem = "it has nothing to compress after its import tables";
        return false;
    }
    layout->start = static_cast<uint32_t>(start);
    layout->end = static_cast<uint32_t>(end);
    layout->resources = peDirectoryField(bytes, image, peResourceDirectory, 0);
    if (layout->resources < layout->start || layout->resources > layout->end) {
        *problem = "its resources are not in what is compressed";
        return false;
    }
    // Code and resources in one section (a template without a section of its
    // own for read-only data): the song's bytes are no code.
    layout->codeEnd = static_cast<uint32_t>(std::clamp<uint64_t>(codeEnd, start, layout->resources));
    if (layout->entry < layout->start || layout->entry >= layout->codeEnd) {
        *problem = "its entry point is not in its code";
        return false;
    }
    // The loader reads these before the stub has run.
    for (uint32_t index = 0; index < image.directoryCount; ++index) {
        if (index == peImportDirectory || index == peImportAddressDirectory || index == peResourceDirectory ||
            index == peCertificateDirectory || peDirectoryField(bytes, image, index, peDirectorySizeAt) == 0)
            continue;
        if (!directoryWithin(bytes, image, index, 0, layout->reserved)) {
            *problem = "its data directory " + std::to_string(index) + " lies in what is compressed";
            return false;
        }
    }
    return true;
}

// The player from start to end as the stub leaves it in memory, but for its
// code's branches, which are filtered as the stub restores them.
std::vector<uint8_t> unpackedImage(std::span<const uint8_t> bytes, const PeImage& image, const ImageLayout& layout) {
    std::vector<uint8_t> unpacked(layout.end - layout.start, 0);
    for (const PeSection& section : image.sections) {
        if (&section == layout.imports || section.rawSize == 0) continue;
        const auto from = bytes.begin() + section.rawOffset;
        std::copy(from, from + peMappedRawBytes(section), unpacked.begin() + (section.address - layout.start));
    }
    branchFilterEncode(unpacked.data(), layout.codeEnd - layout.start);
    return unpacked;
}

// ---- the start-up stub ---------------------------------------------------

struct StartStub {
    std::vector<uint8_t> code;  // its section, the plan first
    uint32_t entry;             // bytes from the section's start
};

// Its one section of code, which must hold no absolute address and import
// nothing: it is copied to another address, in an image whose loader knows nothing of it.
bool readStub(std::span<const uint8_t> bytes, StartStub* stub, std::string* problem) {
    PeImage image;
    if (!peRead(bytes, &image, problem)) {
        *problem = "the start-up stub: " + *problem;
        return false;
    }
    auto directoryBytes = [&](uint32_t index) {
        return image.directoryCount > index ? peDirectoryField(bytes, image, index, peDirectorySizeAt) : 0;
    };
    if (directoryBytes(peRelocationDirectory) > 0 || directoryBytes(peImportDirectory) > 0) {
        *problem = "the start-up stub has base relocations or imports, which it cannot have where it is copied";
        return false;
    }
    const uint32_t entry = readU32(bytes, image.optionalHeader + peEntryAt);
    const PeSection* code = nullptr;
    for (const PeSection& section : image.sections) {
        if (entry >= section.address && entry - section.address < peMappedRawBytes(section))
            code = &section;
        else if (peSectionBytes(section) > 0) {
            *problem = "the start-up stub has a section besides its code, " + peSectionName(bytes, section);
            return false;
        }
    }
    if (!code || !spanFits(bytes.size(), code->rawOffset, code->rawSize)) {
        *problem = "the start-up stub's entry point is not in the bytes of a section";
        return false;
    }
    const auto from = bytes.begin() + code->rawOffset;
    stub->code.assign(from, from + peMappedRawBytes(*code));
    stub->entry = entry - code->address;
    if (stub->code.size() < sizeof(ImageStartPlan) || readU64(stub->code, 0) != imageStartPlanMarker ||
        stub->entry < sizeof(ImageStartPlan)) {
        *problem = "the start-up stub does not begin with its plan";
        return false;
    }
    return true;
}

// ---- the packed image ----------------------------------------------------

// Addresses relative to the image base, and file offsets.
struct PackedLayout {
    uint32_t headerBytes;
    uint32_t importsOffset;
    uint32_t probabilities;  // the decoder's table, in the reserved section past the image
    uint32_t reservedBytes;
    uint32_t startAddress;   // the stub, then the stream
    uint32_t startBytes;
    uint32_t startOffset;
    uint32_t startRawBytes;
    uint32_t imageBytes;     // the image's size in memory
};

bool layOutPacked(const PeImage& image, const ImageLayout& layout, uint64_t startBytes, PackedLayout* packed,
                  std::string* problem) {
    const uint64_t headerBytes =
        alignUp(image.sectionTable + packedSectionCount * peSectionHeaderBytes, image.fileAlignment);
    if (headerBytes > layout.imports->address) {
        *problem = "its headers have no room for the section table of a compressed image";
        return false;
    }
    const uint64_t probabilities = alignUp(layout.end, probabilityAlignment);
    const uint64_t startAddress = alignUp(probabilities + probabilityBytes, image.sectionAlignment);
    const uint64_t startOffset = headerBytes + layout.imports->rawSize;
    const uint64_t startRawBytes = alignUp(startBytes, image.fileAlignment);
    const uint64_t imageBytes = alignUp(startAddress + startBytes, image.sectionAlignment);
    if (imageBytes >= peAddressLimit || startOffset + startRawBytes >= peAddressLimit) {
        *problem = "the compressed image is too large for a Windows executable";
        return false;
    }
    *packed = {static_cast<uint32_t>(headerBytes), static_cast<uint32_t>(headerBytes),
               static_cast<uint32_t>(probabilities),
               static_cast<uint32_t>(probabilities + probabilityBytes - layout.reserved),
               static_cast<uint32_t>(startAddress), static_cast<uint32_t>(startBytes),
               static_cast<uint32_t>(startOffset), static_cast<uint32_t>(startRawBytes),
               static_cast<uint32_t>(imageBytes)};
    return true;
}

void writeSectionHeader(std::vector<uint8_t>* file, size_t at, const char* name, uint32_t virtualSize,
                        uint32_t address, uint32_t rawSize, uint32_t rawOffset, uint32_t characteristics) {
    std::copy(name, name + std::strlen(name), file->begin() + at);
    writeU32(file, at + peVirtualSizeAt, virtualSize);
    writeU32(file, at + peVirtualAddressAt, address);
    writeU32(file, at + peRawSizeAt, rawSize);
    writeU32(file, at + peRawOffsetAt, rawOffset);
    writeU32(file, at + peCharacteristicsAt, characteristics);
}

// The template's headers up to its section table, the three sections, and
// the fields that follow from them.
std::vector<uint8_t> packedHeaders(std::span<const uint8_t> player, const PeImage& image, const ImageLayout& layout,
                                   const PackedLayout& packed, uint32_t stubEntry) {
    std::vector<uint8_t> file(player.begin(), player.begin() + image.sectionTable);
    file.resize(packed.headerBytes, 0);
    const size_t table = image.sectionTable;
    const PeSection& imports = *layout.imports;
    std::copy(player.begin() + imports.header, player.begin() + imports.header + peSectionHeaderBytes,
              file.begin() + table);
    writeU32(&file, table + peRawOffsetAt, packed.importsOffset);
    writeSectionHeader(&file, table + peSectionHeaderBytes, reservedSectionName, packed.reservedBytes,
                       layout.reserved, 0, 0, reservedCharacteristics);
    writeSectionHeader(&file, table + 2 * peSectionHeaderBytes, startSectionName, packed.startBytes,
                       packed.startAddress, packed.startRawBytes, packed.startOffset, startCharacteristics);
    const size_t coffHeader = image.optionalHeader - peCoffHeaderBytes;
    writeU16(&file, coffHeader + peSectionCountAt, static_cast<uint16_t>(packedSectionCount));
    const size_t optional = image.optionalHeader;
    writeU32(&file, optional + peCodeBytesAt, packed.startRawBytes);
    writeU32(&file, optional + peInitializedDataBytesAt, imports.rawSize);
    writeU32(&file, optional + peUninitializedDataBytesAt,
             static_cast<uint32_t>(alignUp(packed.reservedBytes, image.fileAlignment)));
    writeU32(&file, optional + peEntryAt, packed.startAddress + stubEntry);
    writeU32(&file, optional + peCodeBaseAt, packed.startAddress);
    writeU32(&file, optional + peImageBytesAt, packed.imageBytes);
    writeU32(&file, optional + peHeadersBytesAt, packed.headerBytes);
    writeU16(&file, optional + peDllCharacteristicsAt,
             static_cast<uint16_t>(readU16(file, optional + peDllCharacteristicsAt) | nxCompatible));
    return file;
}

// The stub's code with its plan filled in: what it unpacks where.
std::vector<uint8_t> plannedStub(const StartStub& stub, const ImageLayout& layout, const PackedLayout& packed,
                                 uint32_t streamBytes) {
    std::vector<uint8_t> code = stub.code;
    const uint64_t base = layout.base;
    writeU64(&code, offsetof(ImageStartPlan, packed), base + packed.startAddress + code.size());
    writeU64(&code, offsetof(ImageStartPlan, image), base + layout.start);
    writeU64(&code, offsetof(ImageStartPlan, probabilities), base + packed.probabilities);
    writeU64(&code, offsetof(ImageStartPlan, entry), base + layout.entry);
    writeU32(&code, offsetof(ImageStartPlan, packedBytes), streamBytes);
    writeU32(&code, offsetof(ImageStartPlan, imageBytes), layout.end - layout.start);
    writeU32(&code, offsetof(ImageStartPlan, codeBytes), layout.codeEnd - layout.start);
    return code;
}

}  // namespace

bool peImagePackFrom(std::span<const uint8_t> player, std::span<const uint8_t> stubBytes, std::span<const uint8_t> song,
                     std::vector<uint8_t>* packed, PackedParts* parts, std::string* problem) {
    packed->clear();
    if (song.size() > compressedSongLimitBytes) {
        *problem = "the song is larger than the " + std::to_string(compressedSongLimitBytes) +
                   " bytes a compressed player takes";
        return false;
    }
    std::vector<uint8_t> plain;
    PeImage image;
    ImageLayout layout;
    StartStub stub;
    PackedParts plainParts;  // of the player before it is compressed: not told
    if (!pePack(player, song, &plain, &plainParts, problem) || !peRead(plain, &image, problem) ||
        !findImports(plain, image, &layout, problem) || !layOutImage(plain, image, &layout, problem) ||
        !readStub(stubBytes, &stub, problem))
        return false;

    const std::vector<uint8_t> unpacked = unpackedImage(plain, image, layout);
    // The song's resources end what is unpacked: the bytes before them are the code's.
    const CompressedStream compressed = compressStreamSplit(unpacked, layout.resources - layout.start);
    const std::vector<uint8_t>& stream = compressed.bytes;
    PackedLayout at;
    if (!layOutPacked(image, layout, uint64_t{stub.code.size()} + stream.size(), &at, problem)) return false;

    *packed = packedHeaders(plain, image, layout, at, stub.entry);
    const auto imports = plain.begin() + layout.imports->rawOffset;
    packed->insert(packed->end(), imports, imports + layout.imports->rawSize);
    const std::vector<uint8_t> code = plannedStub(stub, layout, at, static_cast<uint32_t>(stream.size()));
    packed->insert(packed->end(), code.begin(), code.end());
    packed->insert(packed->end(), stream.begin(), stream.end());
    packed->resize(at.startOffset + at.startRawBytes, 0);
    const size_t checksumField = image.optionalHeader + peChecksumAt;
    writeU32(packed, checksumField, peChecksum(*packed, checksumField));

    parts->imports = peMappedRawBytes(*layout.imports);
    parts->stub = code.size();
    parts->code = compressed.bytesBeforeSplit;
    parts->song = stream.size() - parts->code;
    parts->headers = packed->size() - parts->imports - parts->stub - parts->code - parts->song;
    return true;
}

bool peImagePack(std::span<const uint8_t> song, std::vector<uint8_t>* packed, PackedParts* parts,
                 std::string* problem) {
    return peImagePackFrom(wholeImageTemplate(), wholeImageStub(), song, packed, parts, problem);
}
