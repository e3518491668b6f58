// A Linux player packed from the template, as readelf sees it: no complaint,
// the last loaded segment and the song's section both exactly the new
// record, the parts that are not loaded moved behind it whole and aligned,
// its bytes told by part; and templates that cannot take a song refused.
// What the Windows player's packing is held to alike is in pack_plain_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/pack/elf_pack.h"
#include "tools/pack/little_endian.h"
#include "tools/pack/player_templates.h"
#include "tests/pack/pack_test_support.h"

namespace {

using namespace packtest;

// A std::string, so that it can be compared with parsed names, joined into messages and searched
// for in the section name table.
const std::string songSectionName(elfSongSection);

// ---- what readelf says -----------------------------------------------------

struct Segment {
    // The name as readelf prints it, such as LOAD; the numbers below are parsed from its
    // hexadecimal columns.
    std::string type;
    uint64_t offset, address, fileBytes, memoryBytes;
};

// One row of readelf's section table. The index is the number in brackets, which counts the null
// section too, so it is one more than the place in ReadelfView::sections when all rows are read.
// sectionHeader needs this number to find the raw header in the file.
struct Section {
    size_t index;
    std::string name, type, flags;
    uint64_t address, offset, bytes, alignment;
};

struct ReadelfView {
    std::vector<Segment> segments;
    std::vector<Section> sections;  // but the null section
    std::string complaints;         // readelf's standard error

    // The pointer leads into this view's own vector, so the view must outlive it. Null when no
    // section has the name; the first one wins when several do.
    const Section* section(const std::string& name) const {
        for (const Section& s : sections)
            if (s.name == name) return &s;
        return nullptr;
    }
    // The loaded segment furthest into the file.
    const Segment* lastLoaded() const {
        // Chosen by file offset, not by address; the packing test checks separately that no other
        // loaded segment reaches past it in memory. Null when nothing is loaded.
        const Segment* last = nullptr;
        for (const Segment& s : segments)
            if (s.type == "LOAD" && (!last || s.offset > last->offset)) last = &s;
        return last;
    }
};

// Base 16 takes numbers with or without a leading 0x, and readelf prints both: segment columns
// have the prefix, section columns do not. Text that is no number throws.
uint64_t hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> all;
    for (std::string word; in >> word;) all.push_back(word);
    return all;
}

// Writes the player to a scratch directory, runs readelf on it twice and turns the listing into a
// ReadelfView. The errors of both runs are joined, so a complaint may stand there twice; the tests
// only ask whether there is none.
ReadelfView readelf(const std::vector<uint8_t>& player) {
    ScratchDirectory scratch;
    const fs::path file = scratch.path / "player";
    writeFile(file, player);
    ReadelfView view;
    // Everything readelf knows to check; the listing is read from the second run.
    view.complaints = runCommand("readelf -a -W " + shellQuoted(file), scratch.path).errors;
    // Only the two header tables are listed here, so rows of other tables cannot be taken for
    // segments or sections. -W keeps each header on one line, which the word counts below depend
    // on.
    const CommandRun run = runCommand("readelf -l -S -W " + shellQuoted(file), scratch.path);
    view.complaints += run.errors;
    std::istringstream lines(run.output);
    for (std::string line; std::getline(lines, line);) {
        const std::vector<std::string> w = words(line);
        // A segment row is a type followed by offset, virtual address, physical address, file size
        // and memory size. The heading has no 0x in its second and third words and is passed over.
        // w[3], the physical address, is not kept.
        if (w.size() >= 6 && w[1].rfind("0x", 0) == 0 && w[2].rfind("0x", 0) == 0) {
            view.segments.push_back({w[0], hex(w[1]), hex(w[2]), hex(w[4]), hex(w[5])});
        } else if (line.find('[') != std::string::npos && line.find(']') != std::string::npos &&
                   line.find("[Nr]") == std::string::npos && line.find("Requesting") == std::string::npos) {
            // The number is cut out between the brackets because readelf pads it: "[ 1]" would
            // split into two words where "[12]" is one. stoul skips the blank.
            const size_t close = line.find(']');
            const size_t index = std::stoul(line.substr(line.find('[') + 1, close - line.find('[') - 1));
            const std::vector<std::string> f = words(line.substr(close + 1));
            // Drops the null section and bracketed lines too short to be a section row.
            if (index == 0 || f.size() < 9) continue;
            // A row has ten words after the bracket: name, type, address, offset, size, entry
            // size, flags, link, info, alignment. With no flags that column is blank and nine
            // remain, so f[6] would be the link; the alignment is therefore taken from the back.
            // It is also the one decimal number here, the others being hexadecimal.
            view.sections.push_back({index, f[0], f[1], f.size() == 10 ? f[6] : "", hex(f[2]), hex(f[3]), hex(f[4]),
                                     std::stoull(f.back())});
        }
    }
    return view;
}

// A copy of the template's bytes, which the tests can compare with and change.
std::vector<uint8_t> linuxTemplate() {
    const std::span<const uint8_t> player = playerTemplate(PackTarget::linuxElf);
    return {player.begin(), player.end()};
}

// Packs a song that must be accepted. A refusal is recorded as a failure with its message, but the
// function still returns whatever elfPack left in player, so callers go on. parts may be null.
std::vector<uint8_t> packed(const std::vector<uint8_t>& song, PackedParts* parts = nullptr) {
    std::vector<uint8_t> player;
    PackedParts told;
    std::string problem;
    EXPECT_TRUE(elfPack(playerTemplate(PackTarget::linuxElf), song, &player, &told, &problem)) << problem;
    if (parts) *parts = told;
    return player;
}

std::vector<uint8_t> sectionBytes(const std::vector<uint8_t>& file, const Section& section) {
    // NOBITS sections have a size but no bytes in the file. A section that runs past the end of
    // the file also gives an empty result, which keeps the iterators in range.
    if (section.type == "NOBITS" || section.offset + section.bytes > file.size()) return {};
    return {file.begin() + static_cast<ptrdiff_t>(section.offset),
            file.begin() + static_cast<ptrdiff_t>(section.offset + section.bytes)};
}

// The zero bytes of alignment before the record in its section: the count
// after them is that of the bytes that follow it.
uint64_t recordPadding(const std::vector<uint8_t>& file, const Section& section) {
    // Tries each padding below 16. In a section of 32 bytes with 12 zeros and then the count 16,
    // the first twelve tries fail and padding 12 fits, since 32 - 12 - 4 is 16.
    for (uint64_t padding = 0; padding + 4 <= section.bytes && padding < 16; ++padding) {
        // Tested before the zero check, because the count may itself begin with a zero byte, as
        // 256 does in little-endian order, and is found at its first byte all the same.
        if (readU32(file, section.offset + padding) == section.bytes - padding - 4) return padding;
        if (file[section.offset + padding] != 0) break;
    }
    // A failure does not stop the test; the caller goes on with a padding of 0.
    ADD_FAILURE() << "no record in " << songSectionName;
    return 0;
}

// ---- packed players --------------------------------------------------------

TEST(ElfPack, TheLastSegmentAndTheSongSectionHoldTheRecordExactly) {
    const std::vector<uint8_t> original = linuxTemplate();
    const ReadelfView before = readelf(original);
    // Refers into before, which has to stay alive for the whole loop.
    const Section& was = *before.section(songSectionName);
    // Measured once in the template: the section keeps its address, so the same padding must stand
    // before each packed record.
    const uint64_t padding = recordPadding(original, was);
    for (const NamedSong& song : songsToPack()) {
        SCOPED_TRACE(song.name);
        const std::vector<uint8_t> player = packed(song.bytes);
        const ReadelfView view = readelf(player);
        EXPECT_EQ(view.complaints, "");
        const Segment* segment = view.lastLoaded();
        const Section* section = view.section(songSectionName);
        ASSERT_TRUE(segment && section);
        // The padding, the 4-byte count and the song. Nothing may follow the song in the segment,
        // and memory size equals file size, so there is no zero-filled tail.
        const uint64_t bytes = padding + 4 + song.bytes.size();
        EXPECT_EQ(segment->fileBytes, bytes);
        EXPECT_EQ(segment->memoryBytes, bytes);
        EXPECT_EQ(section->bytes, bytes);
        EXPECT_EQ(section->offset, segment->offset);
        EXPECT_EQ(section->address, segment->address);
        EXPECT_EQ(section->address, was.address) << "the record keeps its address";
        // Every other loaded segment must end at or below the song's address, so that a longer
        // record has nothing above it to run into.
        for (const Segment& other : view.segments) {
            if (other.type == "LOAD" && &other != segment) {
                EXPECT_LE(other.address + other.memoryBytes, segment->address);
            }
        }
        const uint64_t record = segment->offset + padding;
        // Stops the test here if the file is too short, before the iterators below could pass its
        // end.
        ASSERT_LE(record + 4 + song.bytes.size(), player.size());
        EXPECT_TRUE(std::all_of(player.begin() + static_cast<ptrdiff_t>(segment->offset),
                                player.begin() + static_cast<ptrdiff_t>(record), [](uint8_t b) { return b == 0; }));
        EXPECT_EQ(readU32(player, record), song.bytes.size());
        EXPECT_TRUE(std::equal(song.bytes.begin(), song.bytes.end(), player.begin() + static_cast<ptrdiff_t>(record + 4)));
    }
}

TEST(ElfPack, EveryOtherSectionKeepsItsBytesAndItsAlignment) {
    const std::vector<uint8_t> original = linuxTemplate();
    const ReadelfView before = readelf(original);
    for (const std::vector<uint8_t>& song : {smallSong(), largeSong()}) {
        SCOPED_TRACE(song.size());
        const std::vector<uint8_t> player = packed(song);
        const ReadelfView after = readelf(player);
        // An assertion, because the loop below reads both lists by the same index.
        ASSERT_EQ(after.sections.size(), before.sections.size());
        for (size_t i = 0; i < after.sections.size(); ++i) {
            const Section& was = before.sections[i];
            const Section& is = after.sections[i];
            SCOPED_TRACE(is.name);
            EXPECT_EQ(is.name, was.name);
            EXPECT_EQ(is.type, was.type);
            EXPECT_EQ(is.flags, was.flags);
            EXPECT_EQ(is.address, was.address);
            if (is.alignment > 1 && is.type != "NOBITS") {  // the offset of a section without bytes means nothing
                EXPECT_EQ(is.offset % is.alignment, 0u);
            }
            // Its size and content change with the song; name, type, flags, address and alignment
            // were still held to the template above.
            if (is.name == songSectionName) continue;
            EXPECT_EQ(is.bytes, was.bytes);
            // Each side is read at its own offset, so a section that was moved must have arrived
            // whole.
            EXPECT_EQ(sectionBytes(player, is), sectionBytes(original, was));
        }
    }
}

// The song is the record; imports, the sections the dynamic linker reads;
// code, the other loaded sections; headers, all the rest.
TEST(ElfPack, ItsBytesAreToldByPart) {
    const char* const importSections[] = {".interp", ".gnu.hash", ".dynsym", ".dynstr", ".gnu.version",
                                          ".gnu.version_r", ".rela.dyn", ".rela.plt", ".plt", ".got", ".got.plt",
                                          ".dynamic"};
    for (const std::vector<uint8_t>& song : {smallSong(), largeSong()}) {
        SCOPED_TRACE(song.size());
        PackedParts parts;
        const std::vector<uint8_t> player = packed(song, &parts);
        // The count is told as part of the song, the padding before it is not.
        EXPECT_EQ(parts.song, 4 + song.size());
        uint64_t imports = 0, loaded = 0;
        for (const Section& s : readelf(player).sections) {
            // Flag A marks the sections that take up memory at run time. Those without it belong
            // to the headers part, and NOBITS sections add no bytes to the file.
            if (s.flags.find('A') == std::string::npos || s.type == "NOBITS" || s.name == songSectionName) continue;
            loaded += s.bytes;
            if (std::find(std::begin(importSections), std::end(importSections), s.name) != std::end(importSections))
                imports += s.bytes;
        }
        // Without this, a list matching no section would let the next check pass on 0 equal to 0.
        EXPECT_GT(imports, 0u);
        EXPECT_EQ(parts.imports, imports);
        EXPECT_EQ(parts.code, loaded - imports);
    }
}

// Which also shows the parts after the record laid out as the linker lays them.
TEST(ElfPack, PackingTheTemplatesOwnSongGivesTheTemplate) {
    const std::vector<uint8_t> original = linuxTemplate();
    const ReadelfView view = readelf(original);
    const Section* section = view.section(songSectionName);
    ASSERT_TRUE(section);
    const std::vector<uint8_t> content = sectionBytes(original, *section);
    // Skips the padding and the 4-byte count. The song then runs to the end of the section,
    // because recordPadding only accepts a count that reaches exactly there.
    const auto song = content.begin() + static_cast<ptrdiff_t>(recordPadding(original, *section) + 4);
    EXPECT_EQ(packed({song, content.end()}), original);
}

// ---- templates that cannot take a song -------------------------------------

constexpr size_t programHeadersAt = 32, programHeaderCountAt = 56, programHeaderBytes = 56;
// Positions in the 64-bit ELF header and sizes of its table entries; a 32-bit file has others.
constexpr size_t sectionHeadersAt = 40, sectionHeaderBytes = 64;

// The file offset of the program header of the loaded segment that starts at offset.
size_t loadedSegmentAt(const std::vector<uint8_t>& elf, uint64_t offset) {
    for (size_t i = 0; i < readU16(elf, programHeaderCountAt); ++i) {
        const size_t at = readU64(elf, programHeadersAt) + i * programHeaderBytes;
        // Type 1 is a loaded segment, and its file offset stands 8 bytes into the program header.
        if (readU32(elf, at) == 1 && readU64(elf, at + 8) == offset) return at;
    }
    ADD_FAILURE() << "no loaded segment at " << offset;
    return 0;
}

// Works on the raw table, which starts with the null section, hence the index readelf printed and
// not the place in view.sections.
size_t sectionHeader(const std::vector<uint8_t>& elf, const Section& section) {
    return readU64(elf, sectionHeadersAt) + section.index * sectionHeaderBytes;
}

TEST(ElfPack, TemplatesThatCannotTakeASongAreRefused) {
    const std::vector<uint8_t> original = linuxTemplate();
    const ReadelfView view = readelf(original);
    const Section& songSection = *view.section(songSectionName);
    // The first section after the song, not loaded.
    const Section& tail = *std::find_if(view.sections.begin(), view.sections.end(), [&](const Section& s) {
        // Not being loaded matters: the last case below sets this section's flags to make it
        // loaded, and another moves a segment to its offset.
        return s.offset > songSection.offset && s.flags.find('A') == std::string::npos;
    });
    struct Case {
        const char* what;
        // Edits a copy of the template in place.
        std::function<void(std::vector<uint8_t>&)> change;
        std::string problem;  // a part of the message
    };
    // Bytes 4 and 5 of the file tell its class and byte order. In a program header, offset 8 is
    // the place in the file, 16 the address, 32 the file size and 40 the memory size; in a section
    // header, 8 is the flags, where 2 means loaded. loadedSegmentAt(b, 0) is the segment that
    // starts the file.
    const Case cases[] = {
        {"a Windows player",
         [](std::vector<uint8_t>& b) {
             const std::span<const uint8_t> windows = playerTemplate(PackTarget::windowsPe);
             b.assign(windows.begin(), windows.end());
         },
         "not an ELF executable"},
        {"32-bit", [](std::vector<uint8_t>& b) { b[4] = 1; }, "not a 64-bit little-endian ELF"},
        {"big-endian", [](std::vector<uint8_t>& b) { b[5] = 2; }, "not a 64-bit little-endian ELF"},
        {"no song section",
         [&](std::vector<uint8_t>& b) {
             // The name is changed in the string table, one letter for another, so its length and
             // the offsets of the other names stay valid and only the lookup by name fails.
             const Section& names = *view.section(".shstrtab");
             const auto from = b.begin() + static_cast<ptrdiff_t>(names.offset);
             std::search(from, from + static_cast<ptrdiff_t>(names.bytes), songSectionName.begin(),
                         songSectionName.end())[2] = 'x';
         },
         "no section " + songSectionName},
        {"a record shorter than its section",
         [&](std::vector<uint8_t>& b) {
             const uint64_t record = songSection.offset + recordPadding(b, songSection);
             // One less than the bytes that follow, so the last byte of the section belongs to no
             // record.
             writeU32(&b, record, readU32(b, record) - 1);
         },
         "does not hold a song record alone"},
        {"a segment larger than the song's section",
         [&](std::vector<uint8_t>& b) {
             // Both sizes grow by the same 16 bytes, so the segment still has no zero-filled tail
             // and differs from the section in length alone.
             const size_t song = loadedSegmentAt(b, songSection.offset);
             writeU64(&b, song + 32, songSection.bytes + 16);
             writeU64(&b, song + 40, songSection.bytes + 16);
         },
         "no loaded segment holds its section " + songSectionName + " alone"},
        {"a loaded segment above the song's in memory",
         [&](std::vector<uint8_t>& b) { writeU64(&b, loadedSegmentAt(b, 0) + 16, songSection.address + 0x100000); },
         "not the last loaded segment in memory"},
        {"a loaded segment after the song's in the file",
         [&](std::vector<uint8_t>& b) { writeU64(&b, loadedSegmentAt(b, 0) + 8, tail.offset); },
         "a segment lies after its song segment in the file"},
        {"a loaded section after the song",
         [&](std::vector<uint8_t>& b) { writeU64(&b, sectionHeader(b, tail) + 8, 2); },
         "lies in or after the song segment"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each case, so that a refusal comes from that one change.
        std::vector<uint8_t> player = original;
        c.change(player);
        const std::string problem = refusalOf(elfPack, player);
        // Only a part of the message is compared, which leaves the rest of its wording free.
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

}  // namespace
