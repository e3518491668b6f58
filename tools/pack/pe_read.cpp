/*
 * Checks an executable's headers in file order, since each step finds its place through the one
 * before: the MS-DOS header gives the PE signature, the COFF header the optional header's size,
 * and that size the section table. peRead runs the steps and stops at the first that fails, with
 * *problem set and *image perhaps partly filled. The small functions at the end work on an image
 * that peRead has accepted, and take the same bytes again because PeImage holds offsets, not data.
 */
#include "tools/pack/pe_read.h"

#include <algorithm>
#include <cstring>

#include "tools/pack/little_endian.h"

namespace {

// The MS-DOS and COFF headers; the optional header's offset and size.
bool peReadFileHeader(std::span<const uint8_t> bytes, PeImage* image, uint16_t* sectionCount,
                      uint16_t* optionalBytes, std::string* problem) {
    // The 64 bytes asked for here also cover the 4-byte field at 0x3c, read next.
    if (bytes.size() < peDosHeaderBytes || readU16(bytes, 0) != peDosMagic) {
        *problem = "not a Windows executable (no MZ header)";
        return false;
    }
    const size_t signature = readU32(bytes, peHeaderOffsetAt);
    if (!spanFits(bytes.size(), signature, peSignatureBytes + peCoffHeaderBytes) ||
        readU32(bytes, signature) != peSignature) {
        *problem = "not a Windows executable (no PE header)";
        return false;
    }
    const size_t coffHeader = signature + peSignatureBytes;
    *sectionCount = readU16(bytes, coffHeader + peSectionCountAt);
    *optionalBytes = readU16(bytes, coffHeader + peOptionalHeaderBytesAt);
    image->optionalHeader = coffHeader + peCoffHeaderBytes;
    return true;
}

// The alignments and the data directories, PE32 or PE32+.
bool peReadOptionalHeader(std::span<const uint8_t> bytes, uint16_t optionalBytes, PeImage* image,
                          std::string* problem) {
    // 68 bytes reach past the magic and both alignments, so those reads need no check of their
    // own.
    if (!spanFits(bytes.size(), image->optionalHeader, optionalBytes) || optionalBytes < peChecksumAt + 4) {
        *problem = "its optional header is cut short";
        return false;
    }
    image->magic = readU16(bytes, image->optionalHeader);
    if (image->magic != pe32Magic && image->magic != pe32PlusMagic) {
        *problem = "its optional header is neither PE32 nor PE32+";
        return false;
    }
    const size_t end = image->optionalHeader + optionalBytes;
    const size_t countAt =
        image->optionalHeader + (image->magic == pe32Magic ? pe32DirectoryCountAt : pe32PlusDirectoryCountAt);
    image->directories = countAt + peDirectoryCountBytes;
    // A header that ends before its directories counts as having none, which also keeps the
    // subtraction below from wrapping.
    image->directoryCount = image->directories <= end ? readU32(bytes, countAt) : 0;
    // The count must exceed 2, the resource directory's index, and fit the header: a PE32 header
    // of 224 bytes has (224 - 96) / 8 = 16 places.
    if (image->directoryCount <= peResourceDirectory ||
        image->directoryCount > (end - image->directories) / peDirectoryBytes) {
        *problem = "its optional header has no room for a resource directory";
        return false;
    }
    image->sectionAlignment = readU32(bytes, image->optionalHeader + peSectionAlignmentAt);
    image->fileAlignment = readU32(bytes, image->optionalHeader + peFileAlignmentAt);
    if (image->sectionAlignment == 0 || image->fileAlignment == 0) {
        *problem = "its section or file alignment is 0";
        return false;
    }
    return true;
}

}  // namespace

bool peRead(std::span<const uint8_t> bytes, PeImage* image, std::string* problem) {
    uint16_t sectionCount = 0, optionalBytes = 0;
    if (!peReadFileHeader(bytes, image, &sectionCount, &optionalBytes, problem) ||
        !peReadOptionalHeader(bytes, optionalBytes, image, problem))
        return false;
    // The table follows the optional header's stated size, not the last directory.
    image->sectionTable = image->optionalHeader + optionalBytes;
    const size_t table = image->sectionTable;
    if (sectionCount == 0 || !spanFits(bytes.size(), table, uint64_t{sectionCount} * peSectionHeaderBytes)) {
        *problem = "its section table is empty or cut short";
        return false;
    }
    // Sections from an earlier read into the same image would otherwise stay in front.
    image->sections.clear();
    for (size_t header = table; header < table + sectionCount * peSectionHeaderBytes; header += peSectionHeaderBytes) {
        image->sections.push_back({header, readU32(bytes, header + peVirtualSizeAt),
                                   readU32(bytes, header + peVirtualAddressAt), readU32(bytes, header + peRawSizeAt),
                                   readU32(bytes, header + peRawOffsetAt)});
    }
    return true;
}

std::string peSectionName(std::span<const uint8_t> bytes, const PeSection& section) {
    // A name of all 8 bytes has no terminating zero, hence the bounded length.
    const auto* name = reinterpret_cast<const char*>(bytes.data() + section.header);
    return std::string(name, strnlen(name, peSectionNameBytes));
}

uint32_t peSectionBytes(const PeSection& section) {
    return section.virtualSize > 0 ? section.virtualSize : section.rawSize;
}

// With virtual size 0x1234 and raw size 0x1400 this gives 0x1234; with virtual size 0, all of the
// raw size.
uint32_t peMappedRawBytes(const PeSection& section) { return std::min(section.rawSize, peSectionBytes(section)); }

// The index must be below directoryCount, which is not checked here; peRead ensures only indices 0
// to 2.
uint32_t peDirectoryField(std::span<const uint8_t> bytes, const PeImage& image, uint32_t index, size_t at) {
    return readU32(bytes, image.directories + index * peDirectoryBytes + at);
}
