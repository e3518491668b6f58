// The status line's exact text: field widths, seconds from milliseconds, and
// the marker on every eighth row.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/status_line.h"

namespace {

// One table of inputs and complete expected lines drives formatStatusLine, while two further tests
// call statusSeconds and statusMarker directly, which helps tell a wrong number or marker from a
// wrong layout.
struct StatusCase {
    const char* what;
    int order;
    int row;
    int32_t timeMs;
    const char* expected;
};

constexpr StatusCase statusCases[] = {
    {"nothing played yet", 0, 0, 0, "ord  0 row  0 seconds  0.00 TICK      \r"},
    {"1500 ms shows 1.50 in five columns", 3, 16, 1500, "ord  3 row 16 seconds  1.50 TICK      \r"},
    {"row 8 is marked", 1, 8, 19, "ord  1 row  8 seconds  0.02 TICK      \r"},
    {"row 24 is marked", 12, 24, 21340, "ord 12 row 24 seconds 21.34 TICK      \r"},
    {"row 7 is not", 0, 7, 1500, "ord  0 row  7 seconds  1.50           \r"},
    {"row 9 is not", 0, 9, 1500, "ord  0 row  9 seconds  1.50           \r"},
    {"three-digit order and row widen the line", 255, 255, 99990, "ord 255 row 255 seconds 99.99           \r"},
    {"hours of play widen the seconds", 0, 63, 3600000, "ord  0 row 63 seconds 3600.00           \r"},
    {"rounds to two decimals", 0, 1, 99995, "ord  0 row  1 seconds 100.00           \r"},
    {"a negative time counts as unsigned", 0, 0, -1, "ord  0 row  0 seconds 4294967.50 TICK      \r"},
};

TEST(StatusLineTest, FormatsOrderRowSecondsAndMarker) {
    for (const StatusCase& c : statusCases) {
        SCOPED_TRACE(c.what);
        // Wrapping the text in std::string makes EXPECT_EQ compare characters; two char pointers
        // would be compared by address.
        EXPECT_EQ(std::string(formatStatusLine(c.order, c.row, c.timeMs).text), c.expected);
    }
}

TEST(StatusLineTest, SecondsUseTheSinglePrecisionThousandth) {
    // 0.001f is 0.0010000000474974513: products carry its excess, in double.
    EXPECT_EQ(statusSeconds(1500), 1500.0 * 0.0010000000474974513);
    // Floats near 1000 lie about 0.00006 apart, so a result rounded to float could not equal this.
    EXPECT_EQ(statusSeconds(1000000), 1000.0000474974513);
    // INT32_MIN read as unsigned is 2147483648, hence the positive product.
    EXPECT_EQ(statusSeconds(INT32_MIN), 2147483648.0 * 0.0010000000474974513);
}

TEST(StatusLineTest, MarksEveryEighthRow) {
    for (int row = 0; row < 64; ++row) {
        // Unmarked rows give four blanks, as wide as TICK, so the line keeps its length.
        EXPECT_STREQ(statusMarker(row), row % 8 == 0 ? "TICK" : "    ") << "row " << row;
    }
}

}  // namespace
