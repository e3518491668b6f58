/*
 * Checks the sizes that computeOutputSettings stores in a zeroed Ring for a sample rate and a ring
 * length in milliseconds, first for one setting in full, then for a table of rates and lengths.
 */
#include <gtest/gtest.h>

#include "output/ring.h"
#include "output/settings.h"

namespace {

TEST(OutputSettings, DerivedValuesAt44100And1000Ms) {
    Ring ring{};
    computeOutputSettings(&ring, 44100, 1000);
    EXPECT_EQ(ring.blockFrames, 884);  // 882 rounded up to a multiple of 4
    EXPECT_EQ(ring.ringFrames, 88400);
    EXPECT_EQ(ringBlockCount(&ring), 100);
    // 88400 frames at 4 bytes each.
    EXPECT_EQ(ringBytes(&ring), 353600u);
}

TEST(OutputSettings, RingLengthFollowsBufferMs) {
    struct Case {
        int32_t rate, ringMs, blockFrames, blocks;
    };
    // 48000 / 50 is 960, already a multiple of 4, so that block stays as it is.
    const Case cases[] = {
        {44100, 500, 884, 50},
        {44100, 30, 884, 2},
        {44100, 20, 884, 2},
        {345, 1000, 8, 100},  // the lowest rate the output supports: 6.9 frames rounded up
        {48000, 1000, 960, 100},
    };
    for (const Case& c : cases) {
        Ring ring{};
        computeOutputSettings(&ring, c.rate, c.ringMs);
        EXPECT_EQ(ring.blockFrames, c.blockFrames) << c.rate << " Hz, " << c.ringMs << " ms";
        EXPECT_EQ(ringBlockCount(&ring), c.blocks) << c.rate << " Hz, " << c.ringMs << " ms";
        EXPECT_EQ(ring.ringFrames, c.blocks * c.blockFrames);
    }
}

}  // namespace
