// The player's in-memory stream over the linked-in song: reads and seeks at
// and beyond both ends, loading through it, and a song stored compressed,
// which it reads decompressed.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <span>
#include <utility>
#include <vector>

#include "app/resource_stream.h"
#include "compress/compress.h"
#include "compress/compressed_song.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "platform/resource.h"
#include "tests/support/xm_writer.h"
#include "tests/support/test_engine.h"

namespace {

// Must differ from the values 0 to 9 in tenBytes, or a byte that was copied could not be told from
// one left alone.
constexpr uint8_t untouched = 0xEE;  // fills a read buffer to show what was not written
// Each value equals its index, so a byte read shows which position it came from.
constexpr std::array<uint8_t, 10> tenBytes = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};

// Closes the stream when its handle goes, also when a test leaves early at a failed ASSERT.
struct StreamDeleter {
    void operator()(ResourceStream* stream) const { resourceClose(stream); }
};
using StreamPtr = std::unique_ptr<ResourceStream, StreamDeleter>;

StreamPtr streamOverTenBytes(int32_t position) {
    StreamPtr stream(resourceStreamCreate({tenBytes.data(), tenBytes.size()}));
    // Set directly and not by a seek, so the read and seek cases do not depend on resourceSeek to
    // reach their starting point.
    stream->range.position = position;
    return stream;
}

// Also the number of cells in the test song's row; the load tests look for this count to see that
// this song was loaded.
constexpr int testSongChannels = 6;

std::vector<uint8_t> testSong() {
    XmModule module;
    module.channels = testSongChannels;
    module.patterns.push_back(pattern({row({"C-4 01 .. ...", "...", "...", "...", "...", "..."})}));
    XmInstrument instrument;
    instrument.samples.push_back(XmSample{.frames = {0, 50, 100, 50, 0, -50, -100, -50}});
    module.instruments.push_back(instrument);
    return writeXm(module);
}

// The tests' own module, linked in the way the build links the player's song.
const std::vector<uint8_t>& registeredSong() {
    // Built and registered on the first call and kept until the program ends, so tests can call
    // this in any order and as often as they like.
    static const std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> song = testSong();
        // The pointer is registered before the vector is returned. It stays valid because
        // returning the local moves or elides it, and either way the bytes stay where they are on
        // the heap. Copying the vector instead would leave the resource pointing at freed memory.
        registerResource(embeddedSongName, embeddedSongType, song.data(), static_cast<uint32_t>(song.size()));
        return song;
    }();
    return bytes;
}

// The stream over the bytes as the stream layer hands it to the loader.
Song* loadThroughStream(ResourceStream* stream) {
    // The functions are listed in the order open, close, read, seek, tell.
    static constexpr StreamCallbacks resourceFunctions = {resourceOpen, resourceClose, resourceRead, resourceSeek,
                                                          resourceTell};
    // Only a wrapper for the length of this call. The stream still belongs to the caller, whose
    // StreamPtr closes it later.
    StreamFile file{stream, &resourceFunctions};
    return songLoadFrom(&file, nullptr, nullptr);
}

std::vector<uint8_t> readWhole(ResourceStream* stream) {
    // Eight bytes more than the stream holds, so a read that runs past its end yields a longer
    // result and fails the comparison with the song.
    std::vector<uint8_t> bytes(size_t(stream->range.length) + 8, untouched);
    // Shrinks the buffer to the count the read returned.
    bytes.resize(size_t(resourceRead(bytes.data(), static_cast<int32_t>(bytes.size()), stream)));
    return bytes;
}

// A compressed song's header claiming the given size, and the stream after it.
std::vector<uint8_t> withHeader(uint32_t claimedBytes, std::span<const uint8_t> stream) {
    std::vector<uint8_t> bytes(std::begin(compressedSongMagic), std::end(compressedSongMagic));
    // The size follows the magic as four bytes, lowest first: 0x01020304 is stored as 04 03 02 01.
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(claimedBytes >> shift));
    bytes.insert(bytes.end(), stream.begin(), stream.end());
    return bytes;
}

// One read over the ten bytes: where it starts, how much it asks for and how much it must get.
struct ReadCase {
    const char* what;
    int32_t position;
    int32_t count;
    int32_t expectedCount;
};

// The count is cut to what remains: from position 7, five bytes asked for give 10 - 7 = 3. The
// extreme counts catch arithmetic in 32 bits, where 5 + INT32_MAX would wrap to a negative end.
constexpr ReadCase readCases[] = {
    {"within the bytes", 2, 4, 4},
    {"up to the last byte exactly", 6, 4, 4},
    {"reaching past the end gives what remains", 7, 5, 3},
    {"at the end copies nothing", 10, 3, 0},
    {"of nothing", 4, 0, 0},
    {"with a negative count copies nothing", 4, -1, 0},
    {"with the most negative count", 4, INT32_MIN, 0},
    {"with the largest count does not overflow", 5, INT32_MAX, 5},
};

TEST(ResourceStreamTest, ReadCopiesFromThePositionAndAdvances) {
    for (const ReadCase& c : readCases) {
        SCOPED_TRACE(c.what);
        StreamPtr stream = streamOverTenBytes(c.position);
        // Larger than the ten bytes, so there is room after the last byte copied to notice one
        // written too many.
        std::array<uint8_t, 16> buffer;
        buffer.fill(untouched);

        EXPECT_EQ(resourceRead(buffer.data(), c.count, stream.get()), c.expectedCount);
        // The position moves by what was copied and not by what was asked for; a negative count
        // must not move it back.
        EXPECT_EQ(stream->range.position, c.position + c.expectedCount);
        for (int32_t i = 0; i < static_cast<int32_t>(buffer.size()); ++i) {
            // Bytes below the returned count come from the stream at the starting position; the
            // rest must still hold the filler.
            uint8_t expected = i < c.expectedCount ? tenBytes[size_t(c.position + i)] : untouched;
            EXPECT_EQ(buffer[size_t(i)], expected) << "buffer byte " << i;
        }
    }
}

TEST(ResourceStreamTest, AReadThatReachesTheEndIsFollowedByEmptyReads) {
    StreamPtr stream = streamOverTenBytes(8);
    std::array<uint8_t, 4> buffer{};
    // Only bytes 8 and 9 are left. The next read gives 0, and the position stays at 10 instead of
    // moving on.
    EXPECT_EQ(resourceRead(buffer.data(), 4, stream.get()), 2);
    EXPECT_EQ(resourceRead(buffer.data(), 4, stream.get()), 0);
    EXPECT_EQ(resourceTell(stream.get()), 10);
}

// One seek over the ten bytes. The mode picks the base: 0 the start, 1 the current position, 2 the
// end.
struct SeekCase {
    const char* what;
    int32_t position;
    int32_t offset;
    int32_t mode;
    int32_t expectedPosition;
};

// Results are held between 0 and 10, so 4 - 5 gives 0. In 32 bits, 9 + INT32_MAX would wrap to a
// negative number and land at the wrong end. Just the low byte of the mode counts: 0x102 acts as 2
// and gives 10 - 2 = 8, while -1 has the low byte 255, which is no mode and leaves the position
// alone.
constexpr SeekCase seekCases[] = {
    {"from the start", 6, 3, 0, 3},
    {"from the start past the end stops at the end", 2, 11, 0, 10},
    {"from the start before it stops at 0", 5, -1, 0, 0},
    {"from the start by the largest offset", 5, INT32_MAX, 0, 10},
    {"from the start by the most negative offset", 5, INT32_MIN, 0, 0},
    {"forward from the position", 4, 3, 1, 7},
    {"back from the position", 4, -3, 1, 1},
    {"back before the start stops at 0", 4, -5, 1, 0},
    {"from the position by the largest offset", 9, INT32_MAX, 1, 10},
    {"from the position by the most negative offset", 1, INT32_MIN, 1, 0},
    {"to the end", 3, 0, 2, 10},
    {"back from the end", 3, -3, 2, 7},
    {"past the end stops at the end", 3, 1, 2, 10},
    {"from the end by the most negative offset", 3, INT32_MIN, 2, 0},
    {"with mode 3 stays", 4, 2, 3, 4},
    {"with mode 255 (-1) stays", 4, 2, -1, 4},
    {"with mode 256 is mode 0", 4, 2, 0x100, 2},
    {"with mode 0x102 is mode 2", 4, -2, 0x102, 8},
};

TEST(ResourceStreamTest, SeekMovesByTheLowByteOfTheModeAndStaysWithinTheBytes) {
    for (const SeekCase& c : seekCases) {
        SCOPED_TRACE(c.what);
        StreamPtr stream = streamOverTenBytes(c.position);
        resourceSeek(stream.get(), c.offset, c.mode);
        EXPECT_EQ(resourceTell(stream.get()), c.expectedPosition);
        EXPECT_EQ(resourceTell(stream.get()), c.expectedPosition);  // telling moves nothing
    }
}

TEST(ResourceStreamTest, MissingBytesGiveAnEmptyStream) {
    StreamPtr stream(resourceStreamCreate({nullptr, 0}));
    // Missing bytes still give a stream object, so callers can read and seek on it and simply find
    // nothing there.
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->range.length, 0);
    EXPECT_EQ(stream->range.data, nullptr);
    std::array<uint8_t, 4> buffer;
    buffer.fill(untouched);
    EXPECT_EQ(resourceRead(buffer.data(), 4, stream.get()), 0);
    EXPECT_EQ(buffer[0], untouched);
    // With a length of 0 the start and the end are the same, so any seek ends at 0.
    resourceSeek(stream.get(), 5, 2);
    EXPECT_EQ(resourceTell(stream.get()), 0);
}

TEST(ResourceStreamTest, EveryNameOpensTheLinkedInSong) {
    const std::vector<uint8_t>& song = registeredSong();
    for (const char* name : {"XMFILE", "another name", ""}) {
        SCOPED_TRACE(name);
        StreamPtr stream(static_cast<ResourceStream*>(resourceOpen(name)));
        ASSERT_NE(stream, nullptr);
        // The same address shows that an uncompressed song is read in place and not copied.
        EXPECT_EQ(stream->range.data, song.data());
        EXPECT_EQ(stream->range.length, static_cast<int32_t>(song.size()));
        EXPECT_EQ(stream->range.position, 0);
    }
}

TEST(ResourceStreamTest, TheStreamLayerReadsTheSongThroughIt) {
    const std::vector<uint8_t>& song = registeredSong();
    // Needed before streamOpen, so that the stream layer opens names through the resource
    // functions.
    resourceStreamRegister();
    StreamFile* file = streamOpen("XMFILE");
    ASSERT_NE(file, nullptr);
    // Asks for eight bytes more than the song has; the read must return the song's size and not
    // the size requested.
    std::vector<uint8_t> bytes(song.size() + 8, untouched);
    EXPECT_EQ(streamRead(bytes.data(), static_cast<int32_t>(bytes.size()), file),
              static_cast<int32_t>(song.size()));
    EXPECT_TRUE(std::equal(song.begin(), song.end(), bytes.begin()));
    // Mode 1 counts from the position, which the read has left at the end of the song, so this
    // lands four bytes before it.
    streamSeek(file, -4, 1);
    EXPECT_EQ(streamTell(file), static_cast<int32_t>(song.size()) - 4);
    streamClose(file);
}

TEST(ResourceStreamTest, TheLinkedInSongLoadsWhateverTheName) {
    // Called for its effect: the song must be registered before the load can find it. The returned
    // bytes are not needed here.
    registeredSong();
    resourceStreamRegister();
    for (const char* name : {"XMFILE", "another name"}) {
        SCOPED_TRACE(name);
        Song* song = songLoad(name, nullptr);
        ASSERT_NE(song, nullptr);
        EXPECT_EQ(song->channelCount, testSongChannels);
        EXPECT_EQ(song->instrumentCount, 1);
        songFree(testEngine(), song);
    }
}

TEST(ResourceStreamTest, ASongStoredCompressedOrNotReadsAsTheSongAndLoads) {
    const std::vector<uint8_t> song = testSong();
    const std::vector<uint8_t> compressed = compressSong(song);
    // Makes sure the second case really is a different form of the song; otherwise both cases
    // would test the same bytes.
    ASSERT_NE(compressed, song);
    for (const auto& [what, stored] : {std::pair{"as it is", &song}, std::pair{"compressed", &compressed}}) {
        SCOPED_TRACE(what);
        StreamPtr stream(resourceStreamCreate({stored->data(), static_cast<uint32_t>(stored->size())}));
        ASSERT_NE(stream, nullptr);
        // The unpacked copy exists exactly when the stored bytes were compressed; for plain bytes
        // it is null.
        EXPECT_EQ(stream->unpacked != nullptr, stored == &compressed) << "only a compressed song is copied";
        EXPECT_EQ(readWhole(stream.get()), song);
        // readWhole leaves the position at the end, and the loader would find nothing to read
        // without this step back to the start.
        resourceSeek(stream.get(), 0, 0);
        Song* loaded = loadThroughStream(stream.get());
        ASSERT_NE(loaded, nullptr);
        EXPECT_EQ(loaded->channelCount, testSongChannels);
        songFree(testEngine(), loaded);
    }
}

// Whatever is wrong with a compressed song, the stream is empty and the load
// fails, as for a missing song ("Error loading song").
TEST(ResourceStreamTest, ABrokenOrOversizedCompressedSongGivesAnEmptyStream) {
    const std::vector<uint8_t> song = testSong();
    const std::vector<uint8_t> compressed = compressSong(song);
    // The compressed data without its header, so that each case can put a header of its own before
    // it.
    const std::span<const uint8_t> stream = std::span(compressed).subspan(compressedSongHeaderBytes);
    const auto songBytes = static_cast<uint32_t>(song.size());
    // The first two cases claim the right size but supply too little data. The last two carry the
    // complete data and claim too large a size: one byte over the limit, and the largest number
    // the field can hold.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"the header alone", withHeader(songBytes, {})},
        {"its stream cut in half", withHeader(songBytes, stream.first(stream.size() / 2))},
        {"a size over the limit", withHeader(compressedSongLimitBytes + 1, stream)},
        {"the largest size", withHeader(UINT32_MAX, stream)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StreamPtr opened(resourceStreamCreate({c.bytes.data(), static_cast<uint32_t>(c.bytes.size())}));
        // Even then a stream object is returned; the failure shows in its empty range and not in a
        // null pointer.
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(opened->range.data, nullptr);
        EXPECT_EQ(opened->range.length, 0);
        // No partly unpacked song may be left behind in the stream.
        EXPECT_EQ(opened->unpacked, nullptr);
        // The loader finds no bytes at all and returns null, so there is no song to free here.
        EXPECT_EQ(loadThroughStream(opened.get()), nullptr);
    }
}

}  // namespace
