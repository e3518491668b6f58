// The stream layer's wrappers and registration, and the memory stream that
// the other tests load modules through.
#include <gtest/gtest.h>

#include <cstring>

#include "module/byte_range.h"
#include "module/loader.h"
#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"

namespace {

// Being non-null, this counts as registered, so a load that fails with it fails on the open's null
// result and not for want of callbacks.
void* failingOpen(const char*) { return nullptr; }
void anyClose(void*) {}
int32_t anyRead(void*, int32_t, void*) { return 0; }
void anySeek(void*, int32_t, int32_t) {}
int32_t anyTell(void*) { return 0; }

TEST(StreamLayer, RegistersAllFiveOrNone) {
    setStreamCallbacks(failingOpen, anyClose, anyRead, anySeek, anyTell);
    EXPECT_TRUE(streamCallbacksRegistered());
    // One null among the five, here the read, is enough to drop the set, including the callbacks
    // registered just before.
    setStreamCallbacks(failingOpen, anyClose, nullptr, anySeek, anyTell);
    EXPECT_FALSE(streamCallbacksRegistered());
    EXPECT_EQ(streamOpen("anything"), nullptr);
}

TEST(StreamLayer, LoadFailsWithoutStreamOrWhenOpenFails) {
    setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(songLoad("song.xm", nullptr), nullptr);
    setStreamCallbacks(failingOpen, anyClose, anyRead, anySeek, anyTell);
    EXPECT_EQ(streamOpen("song.xm"), nullptr);
    EXPECT_EQ(songLoad("song.xm", nullptr), nullptr);
}

TEST(StreamLayer, WrappersIgnoreANullFile) {
    char buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(streamRead(buffer, 4, nullptr), 0);
    // A read without a file leaves the destination as it was, besides returning 0.
    EXPECT_EQ(buffer[0], 1);
    streamSeek(nullptr, 10, streamFromStart);
    EXPECT_EQ(streamTell(nullptr), 0);
    streamClose(nullptr);
}

TEST(MemoryStream, ReadsSeeksAndClampsThroughTheWrappers) {
    // Each byte is 10 plus its offset, so a value read tells where it came from: 13 in buffer[3]
    // is offset 3.
    useMemoryStream({10, 11, 12, 13, 14, 15});
    StreamFile* file = streamOpen("ignored");
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(openMemoryStreams(), 1);

    uint8_t buffer[8] = {};
    EXPECT_EQ(streamRead(buffer, 4, file), 4);
    EXPECT_EQ(buffer[3], 13);
    EXPECT_EQ(streamTell(file), 4);
    EXPECT_EQ(streamRead(buffer, 8, file), 2);  // short read at the end
    // This read started at offset 4, so its two bytes, 14 and 15, went to the front of the buffer.
    EXPECT_EQ(buffer[1], 15);
    EXPECT_EQ(streamRead(buffer, 8, file), 0);

    struct Move {
        int32_t offset;
        int32_t origin;
        int32_t position;
    };
    // The moves run in order on one stream, so those from the current position build on the row
    // before: 2, then +1 gives 3. From the end, -2 gives 6 - 2 = 4. A target outside 0 to 6 is
    // clamped, not refused: 6 + 5 stays at 6, and -100 lands on 0.
    const Move moves[] = {
        {2, streamFromStart, 2}, {1, streamFromCurrent, 3},  {-2, streamFromEnd, 4},
        {0, streamFromEnd, 6},   {5, streamFromCurrent, 6},  {-100, streamFromCurrent, 0},
        {100, streamFromStart, 6}, {-1, streamFromStart, 0},
    };
    for (const Move& move : moves) {
        streamSeek(file, move.offset, move.origin);
        EXPECT_EQ(streamTell(file), move.position) << move.offset << " from origin " << move.origin;
    }
    streamClose(file);
    EXPECT_EQ(openMemoryStreams(), 0);
}

// The other behaviours of ByteRange (reads and seeks at and past both ends, the
// low byte of the mode) are shown through the player's resource stream.
TEST(ByteRange, CoversWhatThirtyTwoBitOffsetsReach) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    struct Case {
        const char* what;
        const uint8_t* data;
        size_t size;
        int32_t length;
    };
    // The last size is only claimed, since the array holds four bytes. The loop therefore looks at
    // the length and position alone and must not read through these ranges.
    const Case cases[] = {
        {"some bytes", bytes, sizeof bytes, 4},
        {"no bytes", bytes, 0, 0},
        {"no data, whatever the size", nullptr, 10, 0},
        {"more than 32-bit offsets reach", bytes, size_t{INT32_MAX} + 5, INT32_MAX},
    };
    for (const Case& c : cases) {
        const ByteRange range = byteRangeOver(c.data, c.size);
        EXPECT_EQ(range.length, c.length) << c.what;
        EXPECT_EQ(byteRangeTell(&range), 0) << c.what;
    }
}

TEST(ByteRange, ReadsAsAStreamOfItsOwn) {
    const uint8_t bytes[5] = {10, 11, 12, 13, 14};
    ByteRange range = byteRangeOver(bytes, sizeof bytes);
    StreamFile file = byteRangeStream(&range);
    setStreamCallbacks(nullptr, nullptr, nullptr, nullptr, nullptr);  // nothing registered is needed
    uint8_t buffer[8] = {};
    EXPECT_EQ(streamRead(buffer, 3, &file), 3);
    EXPECT_EQ(buffer[2], 12);
    // One back from the end of five bytes is offset 4, which leaves the single byte 14, so the
    // request for eight returns 1.
    streamSeek(&file, -1, streamFromEnd);
    EXPECT_EQ(streamTell(&file), 4);
    EXPECT_EQ(streamRead(buffer, 8, &file), 1);
    EXPECT_EQ(buffer[0], 14);
}

TEST(MemoryStream, EveryLoadClosesItsStream) {
    XmModule module;
    module.patterns.push_back(pattern({}));
    SongPtr song(loadSongFromBytes(writeXm(module)));
    EXPECT_NE(song, nullptr);
    EXPECT_EQ(openMemoryStreams(), 0);
    // Three bytes are no module. The failing path has to close its stream too, or the count below
    // would stay at 1.
    EXPECT_EQ(loadSongFromBytes({'n', 'o', 't'}), nullptr);
    EXPECT_EQ(openMemoryStreams(), 0);
}

}  // namespace
