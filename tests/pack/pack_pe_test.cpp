// A Windows player packed from the template (as built, and with no
// resources): its resource is found by walking the resource tree as the
// system's loader walks it, its headers agree with its sections, its bytes
// are told by part, and templates that cannot take a song are refused. What
// the Linux player's packing is held to alike is in pack_plain_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tools/pack/little_endian.h"
#include "tools/pack/pe_pack.h"
#include "tools/pack/player_templates.h"
#include "tests/pack/pack_test_support.h"
#include "tests/pack/pe_view.h"

namespace {

using namespace packtest;

std::vector<uint8_t> windowsTemplate() {
    const std::span<const uint8_t> player = playerTemplate(PackTarget::windowsPe);
    return {player.begin(), player.end()};
}

struct NamedTemplate {
    const char* name;
    std::vector<uint8_t> bytes;
};

// The template as built, and with no resources: the resources then follow
// what its last section holds (the same as the template when it has none).
std::vector<NamedTemplate> templates() {
    return {{"the template", windowsTemplate()},
            {"the template without resources", withoutResources(windowsTemplate())}};
}

std::vector<uint8_t> packedBytes(const std::vector<uint8_t>& player, const std::vector<uint8_t>& song,
                                 PackedParts* parts = nullptr) {
    std::vector<uint8_t> packed;
    PackedParts told;
    std::string problem;
    EXPECT_TRUE(pePack(player, song, &packed, &told, &problem)) << problem;
    if (parts) *parts = told;
    return packed;
}

const Section& lastInMemory(const PeView& pe) {
    return *std::max_element(pe.sections.begin(), pe.sections.end(),
                             [](const Section& a, const Section& b) { return a.address < b.address; });
}

// What the linker counted as code (0x20) or initialized data (0x40), less
// the raw data of the sections of that kind: whatever it counts besides.
int64_t uncounted(const PeView& pe, size_t field, uint32_t kind) {
    int64_t sum = 0;
    for (const Section& s : pe.sections)
        if (s.characteristics & kind) sum += s.rawSize;
    return int64_t{pe.field(field)} - sum;
}

// ---- packed players --------------------------------------------------------

TEST(PePack, TheSongIsFoundAsTheLoaderFindsIt) {
    for (const NamedTemplate& player : templates()) {
        for (const NamedSong& song : songsToPack()) {
            SCOPED_TRACE(std::string(player.name) + ", " + song.name);
            const PeView pe = peView(packedBytes(player.bytes, song.bytes));
            EXPECT_EQ(findResource(pe, "XM", "XMFILE"), song.bytes);
            EXPECT_EQ(findResource(pe, "xm", "xmfile"), song.bytes) << "names are matched without regard to case";
            EXPECT_TRUE(findResource(pe, "XM", "XMFILE2").empty());
        }
    }
}

TEST(PePack, TheHeadersAgreeWithTheSections) {
    for (const NamedTemplate& player : templates()) {
        const PeView original = peView(player.bytes);
        for (const std::vector<uint8_t>& song : {smallSong(), largeSong()}) {
            SCOPED_TRACE(std::string(player.name) + ", a song of " + std::to_string(song.size()) + " bytes");
            const PeView pe = peView(packedBytes(player.bytes, song));
            ASSERT_EQ(pe.sections.size(), original.sections.size());
            const Section& last = lastInMemory(pe);
            EXPECT_EQ(uint64_t{last.rawOffset} + last.rawSize, pe.bytes.size()) << "the last section ends the file";
            EXPECT_GE(last.rawSize, last.virtualSize);
            EXPECT_LT(last.rawSize - last.virtualSize, pe.fileAlignment()) << "raw data no larger than its alignment needs";
            EXPECT_TRUE(std::all_of(pe.bytes.begin() + last.rawOffset + last.virtualSize, pe.bytes.end(),
                                    [](uint8_t b) { return b == 0; }))
                << "padded with zeros";
            for (const Section& s : pe.sections) {
                SCOPED_TRACE(s.name);
                EXPECT_EQ(s.rawOffset % pe.fileAlignment(), 0u);
                EXPECT_EQ(s.rawSize % pe.fileAlignment(), 0u);
                if (&s != &last) {
                    EXPECT_LE(alignUp(uint64_t{s.address} + s.virtualSize, pe.sectionAlignment()), last.address);
                }
            }
            EXPECT_EQ(pe.imageSize(), alignUp(uint64_t{last.address} + last.virtualSize, pe.sectionAlignment()));
            // The resources run from where the directory says to the end of the last section.
            const uint32_t resources = pe.directoryAddress(resourceDirectory);
            ASSERT_GE(resources, last.address);
            EXPECT_EQ(uint64_t{resources} + pe.directorySize(resourceDirectory), uint64_t{last.address} + last.virtualSize);
            // Everything before them is the template's.
            const size_t kept = pe.fileOffset(resources);
            EXPECT_TRUE(std::equal(pe.bytes.begin() + pe.headersSize(), pe.bytes.begin() + kept,
                                   original.bytes.begin() + original.headersSize()));
            EXPECT_EQ(uncounted(pe, 4, 0x20), uncounted(original, 4, 0x20)) << "the size of code";
            EXPECT_EQ(uncounted(pe, 8, 0x40), uncounted(original, 8, 0x40)) << "the size of initialized data";
            EXPECT_EQ(readU32(pe.bytes, pe.checksumAt()), peChecksum(pe.bytes, pe.checksumAt()));
        }
    }
}

// The song is the resources; imports, the section the loader finds the import
// tables in; code, what the other sections hold; headers, all the rest.
TEST(PePack, ItsBytesAreToldByPart) {
    for (const NamedTemplate& player : templates()) {
        for (const std::vector<uint8_t>& song : {smallSong(), largeSong()}) {
            SCOPED_TRACE(std::string(player.name) + ", a song of " + std::to_string(song.size()) + " bytes");
            PackedParts parts;
            const PeView pe = peView(packedBytes(player.bytes, song, &parts));
            EXPECT_EQ(parts.song, pe.directorySize(resourceDirectory));
            EXPECT_GT(parts.song, song.size());
            const uint32_t imports = pe.directoryAddress(importDirectory);
            uint64_t importSection = 0, sections = 0;
            for (const Section& s : pe.sections) {
                const uint32_t contents = std::min(s.virtualSize, s.rawSize);
                sections += contents;
                if (imports >= s.address && imports < s.address + contents) importSection = contents;
            }
            EXPECT_GT(importSection, 0u);
            EXPECT_EQ(parts.imports, importSection);
            EXPECT_EQ(parts.imports + parts.code + parts.song, sections);
            EXPECT_GE(parts.headers, pe.headersSize());
        }
    }
}

// The template's checksum was computed by the linker's own tools.
TEST(PePack, TheChecksumIsTheOneTheLinkerComputes) {
    const PeView original = peView(windowsTemplate());
    const uint32_t stored = readU32(original.bytes, original.checksumAt());
    if (stored == 0) GTEST_SKIP() << "the template has no checksum to compare with";
    EXPECT_EQ(peChecksum(original.bytes, original.checksumAt()), stored);
}

// ---- templates that cannot take a song -------------------------------------

TEST(PePack, TemplatesThatCannotTakeASongAreRefused) {
    const PeView original = peView(windowsTemplate());
    const Section& last = lastInMemory(original);
    // The section before the last in memory, of those with bytes in the file.
    const Section* before = nullptr;
    for (const Section& s : original.sections)
        if (&s != &last && s.rawSize > 0 && (!before || s.address > before->address)) before = &s;
    ASSERT_TRUE(before);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        std::string problem;  // a part of the message
    };
    const Case cases[] = {
        {"an ELF file", [](std::vector<uint8_t>& b) { b.assign({0x7f, 'E', 'L', 'F', 2, 1, 1, 0}); b.resize(4096); },
         "not a Windows executable"},
        {"no PE signature", [&](std::vector<uint8_t>& b) { b[readU32(b, 0x3c)] = 'X'; }, "no PE header"},
        {"an unknown optional header", [&](std::vector<uint8_t>& b) { writeU16(&b, original.optional, 0x107); },
         "neither PE32 nor PE32+"},
        {"no sections", [&](std::vector<uint8_t>& b) { writeU16(&b, original.optional - 20 + 2, 0); },
         "section table is empty"},
        {"bytes after the last section", [](std::vector<uint8_t>& b) { b.push_back(0); },
         "1 byte follows its last section"},
        {"a section after the last in memory",
         [&](std::vector<uint8_t>& b) { writeU32(&b, before->header + 12, last.address + 0x10000); },
         "in the file, which is last in memory"},
        {"a section after the last in the file",
         [&](std::vector<uint8_t>& b) { writeU32(&b, before->header + 20, last.rawOffset + 0x200); },
         "lies after " + last.name + " in the file"},
        {"resources in another section",
         [&](std::vector<uint8_t>& b) {
             writeU32(&b, original.directories + 8 * resourceDirectory, before->address);
             writeU32(&b, original.directories + 8 * resourceDirectory + 4, 16);
         },
         "its resources are not in its last section"},
        {"another directory where the resources go",
         [&](std::vector<uint8_t>& b) {
             writeU32(&b, original.directories, last.address + last.rawSize - 4);  // the export directory
             writeU32(&b, original.directories + 4, 4);
         },
         "data directory 0 lies where the resources go"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> player = original.bytes;
        c.change(player);
        const std::string problem = refusalOf(pePack, player);
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    }
}

}  // namespace
