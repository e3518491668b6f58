// The player's bytes are kept up to the start of the song's record; the new
// record follows, and then the rest of the file as it was (section names,
// comments, the section header table: nothing that is loaded), moved by a
// distance that is a multiple of the largest alignment among those parts, so
// that each stays aligned as before. The song segment's sizes, the section's
// size and the moved offsets are then set again. The code finds the record by
// its address, which does not change.
#include "tools/pack/elf_pack.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "tools/pack/little_endian.h"

namespace {

// ---- the ELF header: field offsets -------------------------------------

constexpr uint8_t elfMagic[] = {0x7f, 'E', 'L', 'F'};
constexpr size_t classAt = 4;
constexpr uint8_t class64 = 2;
constexpr size_t dataEncodingAt = 5;
constexpr uint8_t littleEndian = 1;
constexpr size_t elfHeaderBytes = 64;
constexpr size_t programHeadersAt = 32;  // e_phoff
constexpr size_t sectionHeadersAt = 40;  // e_shoff
constexpr size_t programHeaderBytesAt = 54;
constexpr size_t programHeaderCountAt = 56;
constexpr size_t sectionHeaderBytesAt = 58;
constexpr size_t sectionHeaderCountAt = 60;
constexpr size_t sectionNamesIndexAt = 62;  // e_shstrndx
constexpr uint16_t indexInSectionZero = 0xffff;  // SHN_XINDEX: the real index is elsewhere

// A program header (segment).
constexpr size_t programHeaderBytes = 56;
constexpr size_t segmentTypeAt = 0;
constexpr size_t segmentOffsetAt = 8;
constexpr size_t segmentAddressAt = 16;
constexpr size_t segmentFileBytesAt = 32;
constexpr size_t segmentMemoryBytesAt = 40;
constexpr uint32_t loadedSegment = 1;  // PT_LOAD

// A section header.
constexpr size_t sectionHeaderBytes = 64;
constexpr size_t sectionNameAt = 0;
constexpr size_t sectionTypeAt = 4;
constexpr size_t sectionFlagsAt = 8;
constexpr size_t sectionAddressAt = 16;
constexpr size_t sectionOffsetAt = 24;
constexpr size_t sectionBytesAt = 32;
constexpr size_t sectionAlignmentAt = 48;
constexpr uint32_t sectionWithoutBytes = 8;  // SHT_NOBITS
constexpr uint64_t sectionLoaded = 2;        // SHF_ALLOC

// The section header table's entries are 8-byte fields.
constexpr uint64_t sectionTableAlignment = 8;

constexpr uint64_t recordCountBytes = 4;  // the record's little-endian byte count
// The record is aligned within the section, which the linker may start at a
// lower alignment (8 bytes where the record asks for 16): zero bytes of
// padding, fewer than this, may come first. They stay, so that the record
// keeps the address the code knows it by.
constexpr uint64_t recordPaddingLimit = 16;

struct ElfSegment {
    size_t header;  // file offset of its program header
    uint32_t type;
    uint64_t offset;
    uint64_t address;
    uint64_t fileBytes;
    uint64_t memoryBytes;
};

struct ElfSection {
    size_t header;  // file offset of its section header
    uint32_t name;  // offset in the section names
    uint32_t type;
    uint64_t flags;
    uint64_t address;
    uint64_t offset;
    uint64_t bytes;
    uint64_t alignment;
};

struct ElfImage {
    uint64_t programHeaders;  // file offsets of the tables
    uint64_t sectionHeaders;
    std::vector<ElfSegment> segments;
    std::vector<ElfSection> sections;
    size_t sectionNames;  // index of the section holding them
};

// ---- reading the player ------------------------------------------------

bool elfReadHeader(std::span<const uint8_t> bytes, ElfImage* image, std::string* problem) {
    if (bytes.size() < elfHeaderBytes || !std::equal(std::begin(elfMagic), std::end(elfMagic), bytes.begin())) {
        *problem = "not an ELF executable";
        return false;
    }
    if (bytes[classAt] != class64 || bytes[dataEncodingAt] != littleEndian) {
        *problem = "not a 64-bit little-endian ELF executable";
        return false;
    }
    if (readU16(bytes, programHeaderBytesAt) != programHeaderBytes ||
        readU16(bytes, sectionHeaderBytesAt) != sectionHeaderBytes) {
        *problem = "its program or section headers are not of the ELF64 size";
        return false;
    }
    image->programHeaders = readU64(bytes, programHeadersAt);
    image->sectionHeaders = readU64(bytes, sectionHeadersAt);
    const uint16_t segmentCount = readU16(bytes, programHeaderCountAt);
    const uint16_t sectionCount = readU16(bytes, sectionHeaderCountAt);
    image->sectionNames = readU16(bytes, sectionNamesIndexAt);
    if (sectionCount == 0 || image->sectionNames == indexInSectionZero) {
        *problem = "it has no section headers, or more than its header can count";
        return false;
    }
    if (!spanFits(bytes.size(), image->programHeaders, uint64_t{segmentCount} * programHeaderBytes) ||
        !spanFits(bytes.size(), image->sectionHeaders, uint64_t{sectionCount} * sectionHeaderBytes) ||
        image->sectionNames >= sectionCount) {
        *problem = "its program or section header table is cut short";
        return false;
    }
    image->segments.resize(segmentCount);
    image->sections.resize(sectionCount);
    return true;
}

bool elfRead(std::span<const uint8_t> bytes, ElfImage* image, std::string* problem) {
    if (!elfReadHeader(bytes, image, problem)) return false;
    for (size_t i = 0; i < image->segments.size(); ++i) {
        const size_t at = image->programHeaders + i * programHeaderBytes;
        image->segments[i] = {at, readU32(bytes, at + segmentTypeAt), readU64(bytes, at + segmentOffsetAt),
                              readU64(bytes, at + segmentAddressAt), readU64(bytes, at + segmentFileBytesAt),
                              readU64(bytes, at + segmentMemoryBytesAt)};
    }
    for (size_t i = 0; i < image->sections.size(); ++i) {
        const size_t at = image->sectionHeaders + i * sectionHeaderBytes;
        ElfSection section{at,
                           readU32(bytes, at + sectionNameAt),
                           readU32(bytes, at + sectionTypeAt),
                           readU64(bytes, at + sectionFlagsAt),
                           readU64(bytes, at + sectionAddressAt),
                           readU64(bytes, at + sectionOffsetAt),
                           readU64(bytes, at + sectionBytesAt),
                           readU64(bytes, at + sectionAlignmentAt)};
        const bool hasBytes = section.type != sectionWithoutBytes;
        if (hasBytes && !spanFits(bytes.size(), section.offset, section.bytes)) {
            *problem = "its section " + std::to_string(i) + " runs past the end of the file";
            return false;
        }
        image->sections[i] = section;
    }
    return true;
}

// The section's name; empty when it does not lie within the section names.
std::string_view sectionName(std::span<const uint8_t> bytes, const ElfImage& image, const ElfSection& section) {
    const ElfSection& names = image.sections[image.sectionNames];
    if (names.type == sectionWithoutBytes || section.name >= names.bytes) return {};
    const auto* text = reinterpret_cast<const char*>(bytes.data() + names.offset + section.name);
    const size_t length = strnlen(text, names.bytes - section.name);
    return length < names.bytes - section.name ? std::string_view(text, length) : std::string_view();
}

// ---- where the song is -------------------------------------------------

struct SongPlace {
    const ElfSection* section;
    const ElfSegment* segment;
    uint64_t padding;  // bytes before the record in the section
};

const ElfSection* findSongSection(std::span<const uint8_t> bytes, const ElfImage& image, std::string* problem) {
    for (const ElfSection& section : image.sections)
        if (sectionName(bytes, image, section) == elfSongSection) return &section;
    *problem = "it has no section " + std::string(elfSongSection) + " for the song";
    return nullptr;
}

// The loaded segment that holds the section exactly; null otherwise.
const ElfSegment* findSongSegment(const ElfImage& image, const ElfSection& section, std::string* problem) {
    for (const ElfSegment& segment : image.segments) {
        if (segment.type == loadedSegment && segment.offset == section.offset && segment.address == section.address &&
            segment.fileBytes == section.bytes && segment.memoryBytes == section.bytes)
            return &segment;
    }
    *problem = "no loaded segment holds its section " + std::string(elfSongSection) + " alone";
    return nullptr;
}

// The song segment must be the last loaded one, in the file and in memory;
// nothing any other segment holds may lie at or after it in the file.
bool songSegmentIsLast(const ElfImage& image, const ElfSegment& song, std::string* problem) {
    for (const ElfSegment& segment : image.segments) {
        if (&segment == &song) continue;
        const bool loaded = segment.type == loadedSegment;
        if (loaded && segment.address + segment.memoryBytes > song.address) {
            *problem = "its song segment is not the last loaded segment in memory";
            return false;
        }
        if ((loaded || segment.fileBytes > 0) && segment.offset + segment.fileBytes > song.offset) {
            *problem = "a segment lies after its song segment in the file";
            return false;
        }
    }
    return true;
}

// The record fills the section after its padding: the byte count and the
// song, nothing else. The padding, or false with the problem told.
bool findRecord(std::span<const uint8_t> bytes, const ElfSection& section, uint64_t* padding, std::string* problem) {
    for (*padding = 0; *padding < recordPaddingLimit && *padding + recordCountBytes <= section.bytes; ++*padding) {
        const uint64_t record = section.offset + *padding;
        if (readU32(bytes, record) == section.bytes - *padding - recordCountBytes) return true;
        if (bytes[record] != 0) break;  // the count starts here, and it is not right
    }
    *problem = "its section " + std::string(elfSongSection) + " does not hold a song record alone";
    return false;
}

// Every byte after the song segment's start, other than the segment's own,
// must be of the parts that are not loaded; these will be moved.
bool onlyUnloadedPartsFollow(std::span<const uint8_t> bytes, const ElfImage& image, const SongPlace& song,
                             std::string* problem) {
    const uint64_t start = song.segment->offset;
    const uint64_t end = start + song.segment->fileBytes;
    if (image.programHeaders + image.segments.size() * programHeaderBytes > start ||
        (image.sectionHeaders < end && image.sectionHeaders + image.sections.size() * sectionHeaderBytes > start)) {
        *problem = "its program or section header table lies in or after the song segment";
        return false;
    }
    for (const ElfSection& section : image.sections) {
        if (&section == song.section || section.type == sectionWithoutBytes || section.bytes == 0) continue;
        const bool overlaps = section.offset < end && section.offset + section.bytes > start;
        const bool loadedAfter = section.offset >= end && (section.flags & sectionLoaded);
        if (overlaps || loadedAfter) {
            *problem = "its section " + std::string(sectionName(bytes, image, section)) +
                       " lies in or after the song segment";
            return false;
        }
    }
    return true;
}

bool findSong(std::span<const uint8_t> bytes, const ElfImage& image, SongPlace* song, std::string* problem) {
    song->section = findSongSection(bytes, image, problem);
    if (!song->section || !findRecord(bytes, *song->section, &song->padding, problem)) return false;
    song->segment = findSongSegment(image, *song->section, problem);
    return song->segment && songSegmentIsLast(image, *song->segment, problem) &&
           onlyUnloadedPartsFollow(bytes, image, *song, problem);
}

// ---- the packed player -------------------------------------------------

// The sections that only serve the dynamic linker (the interpreter's name,
// symbols, versions, relocations, the GOT, the dynamic section, the PLT), by
// the start of their names.
constexpr std::string_view importSections[] = {".interp", ".hash",  ".gnu.hash", ".dynsym", ".dynstr",
                                                ".gnu.version", ".rela", ".got", ".dynamic", ".plt"};

bool servesImports(std::string_view name) {
    return std::any_of(std::begin(importSections), std::end(importSections),
                       [&](std::string_view prefix) { return name.starts_with(prefix); });
}

PackedParts packedParts(std::span<const uint8_t> player, const ElfImage& image, const SongPlace& place,
                        uint64_t songBytes, uint64_t fileBytes) {
    PackedParts parts;
    for (const ElfSection& section : image.sections) {
        const bool loadedBytes = (section.flags & sectionLoaded) && section.type != sectionWithoutBytes;
        if (!loadedBytes || &section == place.section) continue;
        (servesImports(sectionName(player, image, section)) ? parts.imports : parts.code) += section.bytes;
    }
    parts.song = recordCountBytes + songBytes;
    parts.headers = fileBytes - parts.imports - parts.code - parts.song;
    return parts;
}

// The largest alignment among the parts after the song segment.
uint64_t tailAlignment(const ElfImage& image, uint64_t tailStart) {
    uint64_t alignment = sectionTableAlignment;
    for (const ElfSection& section : image.sections)
        if (section.offset >= tailStart) alignment = std::max(alignment, section.alignment);
    return alignment;
}

void moveOffset(std::vector<uint8_t>* bytes, size_t field, uint64_t tailStart, uint64_t distance) {
    const uint64_t offset = readU64(*bytes, field);
    if (offset >= tailStart) writeU64(bytes, field, offset + distance);
}

}  // namespace

bool elfPack(std::span<const uint8_t> player, std::span<const uint8_t> song, std::vector<uint8_t>* packed,
             PackedParts* parts, std::string* problem) {
    packed->clear();
    ElfImage image;
    SongPlace place;
    if (!elfRead(player, &image, problem) || !findSong(player, image, &place, problem)) return false;
    if (song.size() > UINT32_MAX - recordCountBytes) {
        *problem = "the song is too large for its 32-bit byte count";
        return false;
    }

    const uint64_t start = place.segment->offset;
    const uint64_t tailStart = start + place.segment->fileBytes;
    const uint64_t record = start + place.padding;
    const uint64_t segmentBytes = place.padding + recordCountBytes + song.size();
    const uint64_t alignment = tailAlignment(image, tailStart);
    // The new place of the tail: after the record, at the same remainder by
    // the alignment as before, so the distance moved is a multiple of it.
    const uint64_t segmentEnd = start + segmentBytes;
    const uint64_t newTailStart = segmentEnd + (tailStart % alignment + alignment - segmentEnd % alignment) % alignment;
    const uint64_t distance = newTailStart - tailStart;  // modulo 2^64: the tail may move back

    // The header fields are set in a copy of the player, then its parts are put together.
    std::vector<uint8_t> fixed(player.begin(), player.end());
    writeU64(&fixed, place.segment->header + segmentFileBytesAt, segmentBytes);
    writeU64(&fixed, place.segment->header + segmentMemoryBytesAt, segmentBytes);
    writeU64(&fixed, place.section->header + sectionBytesAt, segmentBytes);
    for (const ElfSection& section : image.sections) moveOffset(&fixed, section.header + sectionOffsetAt, tailStart, distance);
    moveOffset(&fixed, sectionHeadersAt, tailStart, distance);

    packed->assign(fixed.begin(), fixed.begin() + static_cast<ptrdiff_t>(record));
    packed->resize(newTailStart, 0);
    writeU32(packed, record, static_cast<uint32_t>(song.size()));
    std::copy(song.begin(), song.end(), packed->begin() + static_cast<ptrdiff_t>(record + recordCountBytes));
    packed->insert(packed->end(), fixed.begin() + static_cast<ptrdiff_t>(tailStart), fixed.end());
    *parts = packedParts(player, image, place, song.size(), packed->size());
    return true;
}
