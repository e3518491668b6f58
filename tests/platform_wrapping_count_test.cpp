/*
 * Feeds runs of 32-bit readings to one running count and expects 64-bit totals that gain 2^32
 * whenever a reading is lower than the last; an equal reading adds nothing.
 */
#include "platform/wrapping_count.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// What one wrap adds: 50 read after top counts as 4294967296 + 50 = 4294967346.
constexpr uint64_t span = uint64_t{1} << 32;
constexpr uint32_t top = 0xFFFFFFFF;

struct Readings {
    const char* name;
    std::vector<uint32_t> readings;
    // Needs an entry for each reading, as the loop indexes both by i.
    std::vector<uint64_t> counts;
};

TEST(WrappingCount, CarriesTheCountOnThroughEveryWrap) {
    const Readings cases[] = {
        {"no wrap", {0, 3536, 3536, 353600}, {0, 3536, 3536, 353600}},
        {"wrap past the top", {top - 100, top, 50, 900}, {top - 100, top, span + 50, span + 900}},
        {"wrap onto zero", {top, 0, 0}, {top, span, span}},
        {"three wraps", {4000000000u, 10, 4000000000u, 10, 4000000000u, 10},
         {4000000000u, span + 10, span + 4000000000u, 2 * span + 10, 2 * span + 4000000000u, 3 * span + 10}},
    };
    for (const Readings& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from zero for each case, so no wraps carry over from the case before.
        WrappingCount count{};
        for (size_t i = 0; i < c.readings.size(); ++i)
            EXPECT_EQ(wrappingCountExtend(&count, c.readings[i]), c.counts[i]) << "reading " << i;
    }
}

}  // namespace
