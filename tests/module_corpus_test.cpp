// Every real module of the shared corpus loads, and what the loader built
// agrees with the module's own header and with a walk over the file that
// follows the packed sizes instead of unpacking cells.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "module/loader.h"
#include "tests/support/memory_stream.h"

namespace {

namespace fs = std::filesystem;

// Checks the loader against real modules by reading each file a second time in a much simpler way.
// walk() steps over patterns, instruments and samples by their stored sizes and collects row,
// sample and frame counts, which the tests then compare with the loaded song. The reads are
// little-endian and give 0 beyond the end of the bytes, so a truncated file yields wrong counts
// instead of an access outside the vector. Tests that need the corpus are skipped when its
// directory or file is absent.
uint32_t get16(const std::vector<uint8_t>& bytes, size_t at) {
    return at + 2 <= bytes.size() ? static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8) : 0;
}
// The shift binds tighter than the |, so just the second half is moved up.
uint32_t get32(const std::vector<uint8_t>& bytes, size_t at) {
    return get16(bytes, at) | get16(bytes, at + 2) << 16;
}

// One entry per stored pattern or instrument, in file order; sampleFrames has an inner list for
// each instrument, empty when it has no samples.
struct WalkedModule {
    std::vector<int32_t> patternRows;
    std::vector<int32_t> sampleCounts;
    std::vector<std::vector<uint32_t>> sampleFrames;  // from the byte length and the 16-bit type bit
    size_t end;  // where the last instrument ends
};

// Follows the format's own sizes: pattern header length + packed size,
// instrument header size, 40-byte sample headers, the samples' byte lengths.
WalkedModule walk(const std::vector<uint8_t>& bytes) {
    WalkedModule walked{};
    // The header size counts from its own field at offset 60. The usual 276 puts the first pattern
    // at 336.
    size_t at = 60 + get32(bytes, 60);
    for (uint32_t p = 0; p < get16(bytes, 70); ++p) {
        walked.patternRows.push_back(static_cast<int32_t>(get16(bytes, at + 5)));
        // Both sizes are read at the old position before it moves on.
        at += get32(bytes, at) + get16(bytes, at + 7);
    }
    for (uint32_t i = 0; i < get16(bytes, 72); ++i) {
        // Read before the position leaves the instrument header. With a count of 0 the sample loop
        // is skipped and the next instrument follows directly.
        const uint32_t sampleCount = get16(bytes, at + 27);
        walked.sampleCounts.push_back(static_cast<int32_t>(sampleCount));
        at += get32(bytes, at);
        std::vector<uint32_t> frames;
        // An instrument's sample headers come first and its data after them, so the lengths are
        // summed up and skipped together: lengths 100 and 50 mean 80 bytes of headers, then 150 of
        // data.
        size_t dataBytes = 0;
        for (uint32_t s = 0; s < sampleCount; ++s, at += 40) {
            const uint32_t length = get32(bytes, at);
            const bool sixteenBit = at + 14 < bytes.size() && (bytes[at + 14] & 0x10) != 0;
            // The stored length is in bytes, so 200 bytes of 16-bit data are 100 frames.
            frames.push_back(sixteenBit ? length / 2 : length);
            dataBytes += length;
        }
        at += dataBytes;
        walked.sampleFrames.push_back(frames);
    }
    walked.end = at;
    return walked;
}

std::vector<fs::path> corpusModules() {
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(fs::path(SONGBOX_SHARED_DIR) / "corpus"))
        if (entry.path().extension() == ".xm") paths.push_back(entry.path());
    // Directory order is unspecified; sorting keeps the order of the reports the same from run to
    // run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

TEST(ModuleCorpus, EveryModuleLoadsAndAgreesWithItsHeader) {
    if (!fs::is_directory(fs::path(SONGBOX_SHARED_DIR) / "corpus"))
        GTEST_SKIP() << "no module corpus at " << SONGBOX_SHARED_DIR << "/corpus";
    const std::vector<fs::path> paths = corpusModules();
    // A corpus directory without modules is a failure, unlike a missing one, since the loop below
    // would otherwise pass without testing anything.
    ASSERT_FALSE(paths.empty());
    for (const fs::path& path : paths) {
        SCOPED_TRACE(path.filename().string());
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        const WalkedModule walked = walk(bytes);
        EXPECT_EQ(walked.end, bytes.size()) << "the walk should end with the file";

        SongPtr song(songLoadFile(path.c_str(), nullptr, nullptr));
        ASSERT_NE(song, nullptr);
        // The loader clamps some header values, so these direct comparisons hold for modules whose
        // header is within the limits.
        EXPECT_EQ(song->songLength, static_cast<int16_t>(get16(bytes, 64)));
        EXPECT_EQ(song->restartPosition, static_cast<int16_t>(get16(bytes, 66)));
        EXPECT_EQ(song->channelCount, static_cast<int16_t>(get16(bytes, 68)));
        EXPECT_EQ(song->instrumentCount, static_cast<int16_t>(get16(bytes, 72)));
        EXPECT_EQ(song->flags, get16(bytes, 74));
        EXPECT_EQ(song->defaultSpeed, static_cast<int16_t>(get16(bytes, 76)));
        EXPECT_EQ(song->defaultBpm, static_cast<int16_t>(get16(bytes, 78)));
        EXPECT_EQ(std::memcmp(song->orderTable, bytes.data() + 80, 256), 0);
        // The song may have more patterns than the file stores, because orders can name patterns
        // beyond them: 3 stored patterns and an order 5 make 6.
        EXPECT_GE(song->patternCount, static_cast<int32_t>(walked.patternRows.size()));
        for (size_t p = 0; p < walked.patternRows.size(); ++p)
            EXPECT_EQ(song->patterns[p].rows, walked.patternRows[p]) << "pattern " << p;
        for (int32_t order = 0; order < song->songLength; ++order)
            EXPECT_LT(song->orderTable[order], song->patternCount);
        for (size_t i = 0; i < walked.sampleCounts.size(); ++i) {
            const Instrument& instrument = song->instruments[i];
            // Has to stop on a mismatch, since the loop below uses the count to index the walked
            // frames.
            ASSERT_EQ(instrument.sampleCount, walked.sampleCounts[i]) << "instrument " << i;
            for (int32_t s = 0; s < instrument.sampleCount; ++s) {
                const Sample& sample = *instrument.samples[s];
                EXPECT_EQ(sample.length, walked.sampleFrames[i][s]) << "instrument " << i << " sample " << s;
                // Added in 64 bits, so that a huge start and length cannot wrap round to a small
                // sum.
                EXPECT_LE(uint64_t{sample.loopStart} + sample.loopLength, sample.length);
            }
        }
    }
}

// Loads the same bytes by both routes; a difference points to the stream, not to the parsing.
TEST(ModuleCorpus, FileAndMemoryStreamsLoadTheSame) {
    const fs::path path = fs::path(SONGBOX_SHARED_DIR) / "corpus" / "ballz__finalman-quickie.xm";
    if (!fs::exists(path)) GTEST_SKIP() << "no module corpus at " << SONGBOX_SHARED_DIR << "/corpus";
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    SongPtr fromMemory(loadSongFromBytes(bytes));
    SongPtr fromFile(songLoadFile(path.c_str(), nullptr, nullptr));
    ASSERT_NE(fromMemory, nullptr);
    ASSERT_NE(fromFile, nullptr);
    ASSERT_EQ(fromFile->instrumentCount, fromMemory->instrumentCount);
    for (int32_t i = 0; i < fromFile->instrumentCount; ++i) {
        for (int32_t s = 0; s < fromFile->instruments[i].sampleCount; ++s) {
            const Sample& a = *fromFile->instruments[i].samples[s];
            const Sample& b = *fromMemory->instruments[i].samples[s];
            ASSERT_EQ(a.length, b.length);
            // Compares 8 frames past the length as well, as they belong to what the loader
            // prepares. Empty samples are left out and their data pointer is not touched.
            if (a.length > 0) {
                EXPECT_EQ(std::memcmp(a.data, b.data, (a.length + 8) * sizeof(int16_t)), 0);
            }
        }
    }
}

TEST(FileLoad, ReportsWhyAFileCannotBeRead) {
    struct Case {
        const char* path;
        SongLoadProblem problem;
        int systemError;
    };
    // A directory can be opened for reading but the read itself fails, which gives the second
    // problem and its own errno value.
    const Case cases[] = {
        {"/nonexistent/songbox.xm", SongLoadProblem::cannotOpen, ENOENT},
        {"/", SongLoadProblem::cannotRead, EISDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        SongLoadFailure failure{};
        EXPECT_EQ(songLoadFile(c.path, nullptr, &failure), nullptr);
        EXPECT_EQ(failure.problem, c.problem);
        EXPECT_EQ(failure.systemError, c.systemError);
    }
}

}  // namespace
