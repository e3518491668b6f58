// Reading a Windows executable's headers, for the packers that rewrite one
// (tools/pack/pe_pack.h, tools/pack/pe_image_pack.h): PE32 (i386) or PE32+
// (x86-64), its alignments, data directories and section table, each with
// the file offset of its fields, so that a packer can write them again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// ---- field offsets -----------------------------------------------------

inline constexpr size_t peDosHeaderBytes = 64;
inline constexpr uint16_t peDosMagic = 0x5a4d;          // "MZ"
inline constexpr size_t peHeaderOffsetAt = 0x3c;        // in the MS-DOS header: where the PE signature is
inline constexpr uint32_t peSignature = 0x00004550;     // "PE\0\0"
inline constexpr size_t peSignatureBytes = 4;
// The COFF file header, from its start.
inline constexpr size_t peCoffHeaderBytes = 20;
inline constexpr size_t peSectionCountAt = 2;
inline constexpr size_t peOptionalHeaderBytesAt = 16;
// The optional header, from its start; PE32 and PE32+ differ only in the
// width of a few fields before the data directories.
inline constexpr uint16_t pe32Magic = 0x10b;
inline constexpr uint16_t pe32PlusMagic = 0x20b;
inline constexpr size_t peCodeBytesAt = 4;
inline constexpr size_t peInitializedDataBytesAt = 8;
inline constexpr size_t peUninitializedDataBytesAt = 12;
inline constexpr size_t peEntryAt = 16;
inline constexpr size_t peCodeBaseAt = 20;
inline constexpr size_t pe32PlusImageBaseAt = 24;  // 64-bit in PE32+
inline constexpr size_t peSectionAlignmentAt = 32;
inline constexpr size_t peFileAlignmentAt = 36;
inline constexpr size_t peImageBytesAt = 56;
inline constexpr size_t peHeadersBytesAt = 60;
inline constexpr size_t peChecksumAt = 64;
inline constexpr size_t peDllCharacteristicsAt = 70;  // 16-bit
inline constexpr size_t pe32DirectoryCountAt = 92;     // the directories follow the count
inline constexpr size_t pe32PlusDirectoryCountAt = 108;
inline constexpr size_t peDirectoryCountBytes = 4;
inline constexpr size_t peDirectoryBytes = 8;  // address, size
inline constexpr size_t peDirectorySizeAt = 4;
// Indices among the data directories.
inline constexpr uint32_t peImportDirectory = 1;
inline constexpr uint32_t peResourceDirectory = 2;
inline constexpr uint32_t peCertificateDirectory = 4;  // holds a file offset, not an address
inline constexpr uint32_t peRelocationDirectory = 5;
inline constexpr uint32_t peImportAddressDirectory = 12;
// A section header.
inline constexpr size_t peSectionHeaderBytes = 40;
inline constexpr size_t peSectionNameBytes = 8;
inline constexpr size_t peVirtualSizeAt = 8;
inline constexpr size_t peVirtualAddressAt = 12;
inline constexpr size_t peRawSizeAt = 16;
inline constexpr size_t peRawOffsetAt = 20;
inline constexpr size_t peCharacteristicsAt = 36;
// Section characteristics.
inline constexpr uint32_t peCodeSection = 0x20;
inline constexpr uint32_t peInitializedDataSection = 0x40;
inline constexpr uint32_t peUninitializedDataSection = 0x80;
inline constexpr uint32_t peExecutableSection = 0x20000000;
inline constexpr uint32_t peReadableSection = 0x40000000;
inline constexpr uint32_t peWritableSection = 0x80000000;

inline constexpr uint64_t peAddressLimit = uint64_t{1} << 32;  // addresses and offsets are 32-bit fields

// ---- the headers read --------------------------------------------------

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
    size_t sectionTable;
    uint16_t magic;             // pe32Magic or pe32PlusMagic
    uint32_t directoryCount;    // at least up to the resource directory
    uint32_t sectionAlignment;  // bytes
    uint32_t fileAlignment;     // bytes
    std::vector<PeSection> sections;  // at least one
};

// False, with *problem saying what (one line, no final period), when bytes
// are not a Windows executable whose headers and section table lie within them.
bool peRead(std::span<const uint8_t> bytes, PeImage* image, std::string* problem);

std::string peSectionName(std::span<const uint8_t> bytes, const PeSection& section);

// The bytes a section takes in memory, as the loader counts them (its raw
// size when its virtual size is 0).
uint32_t peSectionBytes(const PeSection& section);
// Its bytes in the file that the loader maps (raw data beyond the virtual size is padding).
uint32_t peMappedRawBytes(const PeSection& section);

// A field of a data directory: its address (at 0) or its size (at peDirectorySizeAt).
uint32_t peDirectoryField(std::span<const uint8_t> bytes, const PeImage& image, uint32_t index, size_t at);
