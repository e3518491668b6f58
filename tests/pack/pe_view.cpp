/*
 * Parses the headers of a Windows player into file offsets and a section list, then uses them to
 * find a resource's bytes. Parsing comes first, since turning an image address into a file offset
 * needs the sections. Resource lookup goes down three levels, type, name and language, until it
 * reaches the data. Header fields are read as they stand, so the input must be a complete image.
 */
#include "tests/pack/pe_view.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <optional>

namespace packtest {

// A section at address 0x3000 with raw data at 0x1200 puts address 0x3010 at offset 0x1210. An
// address beyond the raw data fails the test but still returns 0, so the caller carries on.
size_t PeView::fileOffset(uint32_t address) const {
    for (const Section& s : sections)
        if (address >= s.address && address < s.address + s.rawSize) return s.rawOffset + (address - s.address);
    ADD_FAILURE() << "address " << address << " is in no section's raw data";
    return 0;
}

PeView peView(std::vector<uint8_t> bytes) {
    PeView view{std::move(bytes), 0, 0, {}};
    // Offset 0x3c holds the position of the PE signature, whose four bytes are skipped to reach
    // the COFF header.
    const size_t coff = readU32(view.bytes, 0x3c) + 4;
    view.optional = coff + 20;
    const bool plus = readU16(view.bytes, view.optional) == 0x20b;
    // The 64-bit optional header (magic 0x20b) has 16 more bytes ahead of the directories than the
    // 32-bit one.
    view.directories = view.optional + (plus ? 112 : 96);
    const size_t table = view.optional + readU16(view.bytes, coff + 16);
    for (size_t i = 0; i < readU16(view.bytes, coff + 2); ++i) {
        const size_t at = table + 40 * i;
        const auto* name = reinterpret_cast<const char*>(view.bytes.data() + at);
        // A name of eight characters has no terminator, so its length is capped.
        view.sections.push_back({std::string(name, strnlen(name, 8)), at, readU32(view.bytes, at + 8),
                                 readU32(view.bytes, at + 12), readU32(view.bytes, at + 16),
                                 readU32(view.bytes, at + 20), readU32(view.bytes, at + 36)});
    }
    return view;
}

namespace {

// The entry of a resource directory whose name is text (compared without
// regard to case, as the loader does); the entry's target field.
std::optional<uint32_t> namedEntry(const PeView& pe, size_t root, uint32_t directory, std::string_view text) {
    const size_t at = root + directory;
    const uint16_t named = readU16(pe.bytes, at + 12);
    // Named entries come before numbered ones, so the first named entries are enough.
    for (uint16_t i = 0; i < named; ++i) {
        const size_t entry = at + 16 + 8 * i;
        const uint32_t name = readU32(pe.bytes, entry);
        if (!(name & 0x80000000)) continue;
        const size_t string = root + (name & 0x7fffffff);
        const uint16_t length = readU16(pe.bytes, string);
        bool same = length == text.size();
        for (size_t c = 0; same && c < length; ++c) {
            const uint16_t unit = readU16(pe.bytes, string + 2 + 2 * c);
            same = unit < 0x80 && std::toupper(unit) == std::toupper(static_cast<unsigned char>(text[c]));
        }
        if (same) return readU32(pe.bytes, entry + 4);
    }
    return std::nullopt;
}

}  // namespace

std::vector<uint8_t> findResource(const PeView& pe, std::string_view type, std::string_view name) {
    const size_t root = pe.fileOffset(pe.directoryAddress(resourceDirectory));
    const std::optional<uint32_t> names = namedEntry(pe, root, 0, type);
    // The high bit marks a subdirectory; without it there is no further level to search.
    if (!names || !(*names & 0x80000000)) return {};
    const std::optional<uint32_t> languages = namedEntry(pe, root, *names & 0x7fffffff, name);
    if (!languages || !(*languages & 0x80000000)) return {};
    const size_t languageDirectory = root + (*languages & 0x7fffffff);
    if (readU16(pe.bytes, languageDirectory + 12) + readU16(pe.bytes, languageDirectory + 14) == 0) return {};
    const uint32_t dataEntry = readU32(pe.bytes, languageDirectory + 16 + 4);
    if (dataEntry & 0x80000000) return {};
    // Offsets within the tree count from its root, but the data entry holds an image address,
    // which has to go through the sections.
    const size_t data = pe.fileOffset(readU32(pe.bytes, root + dataEntry));
    const uint32_t size = readU32(pe.bytes, root + dataEntry + 4);
    return {pe.bytes.begin() + data, pe.bytes.begin() + data + size};
}

}  // namespace packtest
