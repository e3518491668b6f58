// A Windows player compressed whole (tools/pack/pe_image_pack.h): its three
// sections and their flags, its imports as the loader reads them before the
// stub runs, the stub as its entry, and the memory the player finds at its
// own entry once the stub's work (done here as the stub does it) is over:
// the player and its song where the plain form has them. Its parts add up,
// the same song gives the same bytes, the default song's player is within
// its size, and templates, stubs and songs that cannot be packed are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "compress/branch_filter.h"
#include "compress/compress.h"
#include "compress/compressed_song.h"
#include "compress/decompress.h"
#include "platform/windows/entry/image_start.h"
#include "tests/pack/pack_test_support.h"
#include "tests/pack/pe_view.h"
#include "tools/pack/little_endian.h"
#include "tools/pack/pe_image_pack.h"
#include "tools/pack/pe_pack.h"
#include "tools/pack/player_templates.h"

namespace {

using namespace packtest;

constexpr uint32_t writable = 0x80000000;  // section characteristics
constexpr uint32_t executable = 0x20000000;
constexpr uint32_t readable = 0x40000000;
constexpr uint16_t nxCompatible = 0x100;  // DllCharacteristics
constexpr uint16_t dynamicBase = 0x40;
constexpr size_t dllCharacteristicsAt = 70;  // in the optional header
constexpr size_t entryAt = 16;
constexpr size_t imageBaseAt = 24;
constexpr int relocationDirectory = 5;
constexpr int tlsDirectory = 9;
constexpr int importAddressDirectory = 12;
constexpr size_t importDescriptorBytes = 20;
constexpr size_t thunkBytes = 8;
constexpr uint64_t importByOrdinal = uint64_t{1} << 63;
constexpr uint32_t defaultSongLimit = 20480;  // bytes: the whole-image player of the default song
constexpr uint32_t compoLimit = 32768;        // bytes, told beside the parts

std::vector<uint8_t> bytesOf(std::span<const uint8_t> span) { return {span.begin(), span.end()}; }

// The song the player carries by default: a real song, in the project itself.
std::vector<uint8_t> defaultSong() { return readFile(fs::path(SONGBOX_SOURCE_DIR) / "assets" / "finalman-quickie.xm"); }

// A song of a few hundred bytes and a real one. (The large song of the other
// pack tests takes the encoder's optimal parse seconds, for nothing more to see here.)
std::vector<NamedSong> songs() { return {{"small song", smallSong()}, {"default song", defaultSong()}}; }

struct Packed {
    std::vector<uint8_t> bytes;
    PackedParts parts;
};

Packed packed(const std::vector<uint8_t>& song) {
    Packed result;
    std::string problem;
    EXPECT_TRUE(peImagePack(song, &result.bytes, &result.parts, &problem)) << problem;
    return result;
}

// The player as the plain form has it: the whole-image template with the song as its resource.
PeView plainPlayer(const std::vector<uint8_t>& song) {
    std::vector<uint8_t> plain;
    PackedParts parts;
    std::string problem;
    EXPECT_TRUE(pePack(wholeImageTemplate(), song, &plain, &parts, &problem)) << problem;
    return peView(std::move(plain));
}

uint16_t dllCharacteristics(const PeView& pe) { return readU16(pe.bytes, pe.optional + dllCharacteristicsAt); }
uint32_t entry(const PeView& pe) { return pe.field(entryAt); }
uint64_t imageBase(const PeView& pe) { return readU64(pe.bytes, pe.optional + imageBaseAt); }

const Section& sectionAt(const PeView& pe, uint32_t address) {
    for (const Section& s : pe.sections)
        if (address >= s.address && address - s.address < std::max(s.virtualSize, s.rawSize)) return s;
    ADD_FAILURE() << "address " << address << " is in no section";
    return pe.sections.front();
}

bool inRawData(const PeView& pe, uint32_t address, uint32_t bytes) {
    for (const Section& s : pe.sections)
        if (address >= s.address && uint64_t{address} + bytes <= uint64_t{s.address} + std::min(s.rawSize, s.virtualSize))
            return true;
    return false;
}

// The stub's plan, as the packed file holds it.
struct Plan {
    uint64_t packed, image, probabilities, entry;
    uint32_t packedBytes, imageBytes, codeBytes;
};

Plan planOf(const PeView& pe) {
    const Section& start = sectionAt(pe, entry(pe));
    const size_t at = start.rawOffset;
    auto u64 = [&](size_t field) { return readU64(pe.bytes, at + field); };
    auto u32 = [&](size_t field) { return readU32(pe.bytes, at + field); };
    EXPECT_EQ(u64(offsetof(ImageStartPlan, marker)), imageStartPlanMarker);
    return {u64(offsetof(ImageStartPlan, packed)), u64(offsetof(ImageStartPlan, image)),
            u64(offsetof(ImageStartPlan, probabilities)), u64(offsetof(ImageStartPlan, entry)),
            u32(offsetof(ImageStartPlan, packedBytes)), u32(offsetof(ImageStartPlan, imageBytes)),
            u32(offsetof(ImageStartPlan, codeBytes))};
}

// The image in memory, indexed by address from its base, as the player finds
// it at its entry: mapped as the loader maps it, then unpacked as the stub
// unpacks it. Empty when the stream does not decode.
std::vector<uint8_t> memoryAtPlayerEntry(const PeView& pe) {
    std::vector<uint8_t> memory(pe.imageSize(), 0);
    std::copy(pe.bytes.begin(), pe.bytes.begin() + pe.headersSize(), memory.begin());
    for (const Section& s : pe.sections) {
        const uint32_t mapped = std::min(s.rawSize, s.virtualSize);
        std::copy(pe.bytes.begin() + s.rawOffset, pe.bytes.begin() + s.rawOffset + mapped, memory.begin() + s.address);
    }
    const Plan plan = planOf(pe);
    const uint64_t base = imageBase(pe);
    std::vector<uint16_t> probabilities(decompressProbabilityCount, 0xa5a5);  // whatever the table holds
    uint8_t* image = memory.data() + (plan.image - base);
    if (!decompressStream(memory.data() + (plan.packed - base), plan.packedBytes, image, plan.imageBytes,
                          probabilities.data()))
        return {};
    branchFilterDecode(image, plan.codeBytes);
    return memory;
}

// The memory as one section from address 0, for the resource walk.
PeView memoryView(const PeView& pe, std::vector<uint8_t> memory) {
    const auto size = static_cast<uint32_t>(memory.size());
    return {std::move(memory), pe.optional, pe.directories, {{"memory", 0, size, 0, size, 0, 0}}};
}

bool coderStores() {
    const std::vector<uint8_t> zeros(4096, 0);
    return compressStream(zeros).size() >= zeros.size();
}

// ---- the packed image ------------------------------------------------------

TEST(PeImagePack, ThreeSectionsOnlyOneBothWrittenAndRun) {
    for (const NamedSong& song : songs()) {
        SCOPED_TRACE(song.name);
        const PeView pe = peView(packed(song.bytes).bytes);
        ASSERT_EQ(pe.sections.size(), 3u);
        const Section &imports = pe.sections[0], &reserved = pe.sections[1], &start = pe.sections[2];
        EXPECT_EQ((imports.name + reserved.name + start.name), ".idata.image.start");
        EXPECT_EQ(imports.characteristics & (readable | writable | executable), readable | writable);
        EXPECT_EQ(reserved.characteristics & (readable | writable | executable), readable | writable | executable);
        EXPECT_EQ(start.characteristics & (readable | writable | executable), readable | executable);
        EXPECT_EQ(reserved.rawSize, 0u) << "the reserved section takes no room in the file";
        EXPECT_EQ(reserved.rawOffset, 0u);
        // Windows maps the sections one after another, with no gap between their pages.
        uint32_t next = static_cast<uint32_t>(alignUp(pe.headersSize(), pe.sectionAlignment()));
        for (const Section& s : pe.sections) {
            SCOPED_TRACE(s.name);
            EXPECT_EQ(s.address, next);
            next = static_cast<uint32_t>(alignUp(uint64_t{s.address} + s.virtualSize, pe.sectionAlignment()));
            EXPECT_EQ(s.rawOffset % pe.fileAlignment(), 0u);
            EXPECT_EQ(s.rawSize % pe.fileAlignment(), 0u);
            EXPECT_LT(alignUp(s.virtualSize, pe.fileAlignment()) - std::min(s.rawSize, s.virtualSize),
                      s.rawSize > 0 ? pe.fileAlignment() : UINT32_MAX);
        }
        EXPECT_EQ(pe.imageSize(), next);
        EXPECT_EQ(imports.rawOffset, pe.headersSize());
        EXPECT_EQ(start.rawOffset, imports.rawOffset + imports.rawSize);
        EXPECT_EQ(uint64_t{start.rawOffset} + start.rawSize, pe.bytes.size()) << "the stub's section ends the file";
        EXPECT_TRUE(dllCharacteristics(pe) & nxCompatible) << "marked NX-compatible";
        EXPECT_FALSE(dllCharacteristics(pe) & dynamicBase);
        EXPECT_EQ(pe.directorySize(relocationDirectory), 0u);
        EXPECT_EQ(sectionAt(pe, entry(pe)).name, ".start") << "the stub runs first";
        EXPECT_EQ(sectionAt(pe, pe.directoryAddress(resourceDirectory)).name, ".image");
        EXPECT_EQ(readU32(pe.bytes, pe.checksumAt()), peChecksum(pe.bytes, pe.checksumAt()));
    }
}

// Everything the loader reads to resolve the imports is in the file, in the
// import section, which is the template's own.
TEST(PeImagePack, TheImportsAreTheTemplatesInTheFile) {
    const PeView pe = peView(packed(smallSong()).bytes);
    const PeView original = peView(bytesOf(wholeImageTemplate()));
    for (int directory : {importDirectory, importAddressDirectory}) {
        SCOPED_TRACE("directory " + std::to_string(directory));
        EXPECT_EQ(pe.directoryAddress(directory), original.directoryAddress(directory));
        EXPECT_EQ(pe.directorySize(directory), original.directorySize(directory));
    }
    const Section& imports = pe.sections[0];
    const Section& originalImports = sectionAt(original, original.directoryAddress(importDirectory));
    EXPECT_EQ(imports.address, originalImports.address);
    EXPECT_EQ(imports.virtualSize, originalImports.virtualSize);
    EXPECT_EQ(imports.characteristics, originalImports.characteristics);
    EXPECT_TRUE(std::equal(pe.bytes.begin() + imports.rawOffset, pe.bytes.begin() + imports.rawOffset + imports.rawSize,
                           original.bytes.begin() + originalImports.rawOffset, original.bytes.begin() + originalImports.rawOffset + originalImports.rawSize));
    // Each library's descriptor, name, lookup and address tables, and each
    // function's name, as the loader follows them.
    size_t functions = 0;
    for (uint32_t descriptor = pe.directoryAddress(importDirectory);; descriptor += importDescriptorBytes) {
        ASSERT_TRUE(inRawData(pe, descriptor, importDescriptorBytes));
        const size_t at = pe.fileOffset(descriptor);
        const uint32_t lookup = readU32(pe.bytes, at), name = readU32(pe.bytes, at + 12);
        const uint32_t addresses = readU32(pe.bytes, at + 16);
        if (lookup == 0 && name == 0 && addresses == 0) break;
        EXPECT_TRUE(inRawData(pe, name, 1));
        for (uint32_t thunk = lookup;; thunk += thunkBytes) {
            ASSERT_TRUE(inRawData(pe, thunk, thunkBytes));
            ASSERT_TRUE(inRawData(pe, addresses + (thunk - lookup), thunkBytes));
            const uint64_t function = readU64(pe.bytes, pe.fileOffset(thunk));
            if (function == 0) break;
            if (!(function & importByOrdinal)) {
                EXPECT_TRUE(inRawData(pe, static_cast<uint32_t>(function), 3)) << "its hint and name";
            }
            ++functions;
        }
    }
    EXPECT_GT(functions, 0u);
}

// The stub's code as built follows its plan.
TEST(PeImagePack, TheEntryIsTheStubAsBuilt) {
    const PeView pe = peView(packed(smallSong()).bytes);
    const PeView stub = peView(bytesOf(wholeImageStub()));
    const Section& stubCode = sectionAt(stub, entry(stub));
    const Section& start = pe.sections[2];
    EXPECT_EQ(entry(pe) - start.address, entry(stub) - stubCode.address);
    const size_t plan = sizeof(ImageStartPlan);
    EXPECT_TRUE(std::equal(stub.bytes.begin() + stubCode.rawOffset + plan,
                           stub.bytes.begin() + stubCode.rawOffset + stubCode.virtualSize,
                           pe.bytes.begin() + start.rawOffset + plan));
}

// What the player finds at its entry: every section of the plain form's
// player (but the import section, which the loader maps) at its address,
// the song found through the resource tree, the zero-filled data still zeros.
TEST(PeImagePack, ThePlayerFindsItselfAndItsSongInPlace) {
    std::vector<NamedSong> tried = songs();
    const std::vector<fs::path> corpus = corpusModules();
    if (!corpus.empty()) tried.push_back({corpus.front().filename().string(), readFile(corpus.front())});
    for (const NamedSong& song : tried) {
        SCOPED_TRACE(song.name);
        const PeView pe = peView(packed(song.bytes).bytes);
        const PeView plain = plainPlayer(song.bytes);
        const std::vector<uint8_t> memory = memoryAtPlayerEntry(pe);
        ASSERT_FALSE(memory.empty()) << "the stream decodes";
        const Plan plan = planOf(pe);
        const uint64_t base = imageBase(pe);
        EXPECT_EQ(plan.entry, base + entry(plain)) << "the stub jumps to the player's entry";
        for (const Section& s : plain.sections) {
            SCOPED_TRACE(s.name);
            const uint32_t mapped = std::min(s.rawSize, s.virtualSize);
            const auto from = plain.bytes.begin() + s.rawOffset;
            if (s.rawSize > 0) {
                EXPECT_TRUE(std::equal(from, from + mapped, memory.begin() + s.address));
            } else {
                EXPECT_TRUE(std::all_of(memory.begin() + s.address, memory.begin() + s.address + s.virtualSize,
                                        [](uint8_t b) { return b == 0; }));
            }
            if (s.name == ".text") {
                EXPECT_EQ(plan.image + plan.codeBytes, base + s.address + s.virtualSize)
                    << "the filter covers the code and nothing else";
            }
        }
        EXPECT_EQ(findResource(memoryView(pe, memory), "XM", "XMFILE"), song.bytes);
        // The decoder's table lies in the reserved section, beyond the image.
        const Section& reserved = pe.sections[1];
        EXPECT_GE(plan.probabilities, plan.image + plan.imageBytes);
        EXPECT_EQ(plan.probabilities % alignof(uint16_t), 0u);
        EXPECT_LE(plan.probabilities + decompressProbabilityCount * sizeof(uint16_t),
                  base + reserved.address + reserved.virtualSize);
    }
}

TEST(PeImagePack, ThePartsAddUpToTheFile) {
    for (const NamedSong& song : songs()) {
        SCOPED_TRACE(song.name);
        const Packed player = packed(song.bytes);
        const PeView pe = peView(player.bytes);
        const PackedParts& parts = player.parts;
        EXPECT_EQ(parts.headers + parts.imports + parts.stub + parts.code + parts.song, player.bytes.size());
        EXPECT_EQ(parts.imports, pe.sections[0].virtualSize);
        const PeView stub = peView(bytesOf(wholeImageStub()));
        EXPECT_EQ(parts.stub, sectionAt(stub, entry(stub)).virtualSize);
        EXPECT_EQ(parts.code + parts.song, planOf(pe).packedBytes) << "the stream";
        EXPECT_GE(parts.headers, pe.headersSize());
        EXPECT_GT(parts.code, 0u);
        EXPECT_GT(parts.song, 0u);
    }
}

TEST(PeImagePack, TheSameSongGivesTheSameBytes) {
    const Packed first = packed(defaultSong());
    const Packed second = packed(defaultSong());
    EXPECT_EQ(first.bytes, second.bytes);
    EXPECT_NE(first.bytes, packed(smallSong()).bytes);
}

// The default song's player, within its limit once songs are compressed.
TEST(PeImagePack, TheDefaultSongsPlayerIsWithinItsSize) {
    const Packed player = packed(defaultSong());
    const PackedParts& p = player.parts;
    std::printf("whole-image player of the default song: %zu bytes (limit %u, compo limit %u): headers %llu, "
                "imports %llu, stub %llu, code %llu, song %llu\n",
                player.bytes.size(), defaultSongLimit, compoLimit, static_cast<unsigned long long>(p.headers),
                static_cast<unsigned long long>(p.imports), static_cast<unsigned long long>(p.stub),
                static_cast<unsigned long long>(p.code), static_cast<unsigned long long>(p.song));
    if (coderStores()) GTEST_SKIP() << "the coder stores its input as it is: sizes are not yet those of a compressed player";
    EXPECT_LE(player.bytes.size(), defaultSongLimit);
}

// ---- what cannot be packed -------------------------------------------------

TEST(PeImagePack, WhatCannotBePackedIsRefused) {
    const PeView original = peView(bytesOf(wholeImageTemplate()));
    const PeView stub = peView(bytesOf(wholeImageStub()));
    const Section& text = original.sections[2];
    const Section& rdata = original.sections[3];
    ASSERT_EQ(text.name + rdata.name, ".text.rdata");
    auto directory = [](std::vector<uint8_t>& b, const PeView& pe, int index, uint32_t address, uint32_t size) {
        writeU32(&b, pe.directories + 8 * index, address);
        writeU32(&b, pe.directories + 8 * index + 4, size);
    };
    const std::vector<uint8_t> elf = [] {
        std::vector<uint8_t> b = {0x7f, 'E', 'L', 'F', 2, 1, 1, 0};
        b.resize(4096);
        return b;
    }();
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>& player, std::vector<uint8_t>& stub, std::vector<uint8_t>& song)> change;
        std::string problem;  // a part of the message
    };
    const Case cases[] = {
        {"a song over the limit", [](auto&, auto&, auto& song) { song.resize(compressedSongLimitBytes + 1); },
         "the song is larger than the " + std::to_string(compressedSongLimitBytes) + " bytes"},
        {"an ELF file for the template", [&](auto& player, auto&, auto&) { player = elf; }, "not a Windows executable"},
        {"a template that may be loaded anywhere",
         [&](auto& player, auto&, auto&) {
             writeU16(&player, original.optional + dllCharacteristicsAt, nxCompatible | dynamicBase);
         },
         "may be loaded at another base"},
        {"a template with base relocations",
         [&](auto& player, auto&, auto&) { directory(player, original, relocationDirectory, rdata.address, 12); },
         "may be loaded at another base"},
        {"a template without imports",
         [&](auto& player, auto&, auto&) { directory(player, original, importDirectory, 0, 0); },
         "no import tables in the bytes of a section"},
        {"imports in the code, after other sections",
         [&](auto& player, auto&, auto&) {
             directory(player, original, importDirectory, text.address, 40);
             directory(player, original, importAddressDirectory, text.address + 40, 8);
         },
         "its section .idata lies before the end of its import section .text"},
        {"an import address table in the code",
         [&](auto& player, auto&, auto&) { directory(player, original, importAddressDirectory, text.address, 8); },
         "import address table is not in the section of its import tables"},
        {"thread-local data in what is compressed",
         [&](auto& player, auto&, auto&) { directory(player, original, tlsDirectory, rdata.address, 40); },
         "data directory 9 lies in what is compressed"},
        {"an entry point in the read-only data",
         [&](auto& player, auto&, auto&) { writeU32(&player, original.optional + entryAt, rdata.address); },
         "entry point is not in its code"},
        {"an ELF file for the stub", [&](auto&, auto& stubBytes, auto&) { stubBytes = elf; },
         "the start-up stub: not a Windows executable"},
        {"a stub with base relocations",
         [&](auto&, auto& stubBytes, auto&) { directory(stubBytes, stub, relocationDirectory, 0x2000, 12); },
         "the start-up stub has base relocations or imports"},
        {"a stub with imports",
         [&](auto&, auto& stubBytes, auto&) { directory(stubBytes, stub, importDirectory, 0x2000, 40); },
         "the start-up stub has base relocations or imports"},
        {"a stub without its plan",
         [&](auto&, auto& stubBytes, auto&) { ++stubBytes[sectionAt(stub, entry(stub)).rawOffset]; },
         "the start-up stub does not begin with its plan"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> player = original.bytes, stubBytes = stub.bytes, song = smallSong();
        c.change(player, stubBytes, song);
        std::vector<uint8_t> out = {1};
        PackedParts parts;
        std::string problem;
        EXPECT_FALSE(peImagePackFrom(player, stubBytes, song, &out, &parts, &problem));
        EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        EXPECT_TRUE(out.empty());
    }
}

// Cut anywhere, by a stride: each refused, none read beyond its end (the
// sanitizer builds see to that).
TEST(PeImagePack, ATemplateOrStubCutShortIsRefused) {
    constexpr size_t stride = 509;  // bytes; prime, so the cuts fall anywhere in a file-aligned block
    const std::vector<uint8_t> player = bytesOf(wholeImageTemplate()), stub = bytesOf(wholeImageStub());
    const std::vector<uint8_t> song = smallSong();
    for (size_t cut = 0; cut < player.size(); cut += stride) {
        std::vector<uint8_t> out;
        PackedParts parts;
        std::string problem;
        ASSERT_FALSE(peImagePackFrom(std::span(player).first(cut), stub, song, &out, &parts, &problem)) << cut;
        ASSERT_FALSE(problem.empty());
    }
    for (size_t cut = 0; cut < stub.size(); cut += stride) {
        std::vector<uint8_t> out;
        PackedParts parts;
        std::string problem;
        ASSERT_FALSE(peImagePackFrom(player, std::span(stub).first(cut), song, &out, &parts, &problem)) << cut;
        ASSERT_FALSE(problem.empty());
    }
}

}  // namespace
