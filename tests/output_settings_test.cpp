#include <gtest/gtest.h>

#include "output/ring.h"
#include "output/settings.h"
#include "tests/support/test_engine.h"

namespace {

TEST(OutputSettings, DerivedValuesAt44100And1000Ms) {
    computeOutputSettings(testEngine(), 44100, 1000);
    EXPECT_EQ(testEngine()->blockFrames, 884);  // 882 rounded up to a multiple of 4
    EXPECT_EQ(testEngine()->ringFrames, 88400);
    EXPECT_EQ(ringBlockCount(testEngine()), 100);
    EXPECT_EQ(ringBytes(testEngine()), 353600u);
}

TEST(OutputSettings, RingLengthFollowsBufferMs) {
    struct Case {
        int32_t rate, ringMs, blockFrames, blocks;
    };
    const Case cases[] = {
        {44100, 500, 884, 50},
        {44100, 30, 884, 2},
        {44100, 20, 884, 2},
        {345, 1000, 8, 100},  // the lowest rate the output supports: 6.9 frames rounded up
        {48000, 1000, 960, 100},
    };
    for (const Case& c : cases) {
        computeOutputSettings(testEngine(), c.rate, c.ringMs);
        EXPECT_EQ(testEngine()->blockFrames, c.blockFrames) << c.rate << " Hz, " << c.ringMs << " ms";
        EXPECT_EQ(ringBlockCount(testEngine()), c.blocks) << c.rate << " Hz, " << c.ringMs << " ms";
        EXPECT_EQ(testEngine()->ringFrames, c.blocks * c.blockFrames);
    }
    computeOutputSettings(testEngine(), testEngine()->mixRate, bufferMs);
}

}  // namespace
