/*
 * Formats the playing position into a fixed buffer returned by value.
 */
#include "app/status_line.h"

#include <cstdio>

namespace {

// Single-precision 0.001 (exactly 0.0010000000474974513), applied in double.
constexpr float secondsPerMs = 0.001f;
constexpr int rowsPerMarker = 8;

}  // namespace

double statusSeconds(int32_t timeMs) {
    // Through uint32_t, -1 counts as 4294967295 ms, about 4294967.5 s, not a negative time.
    return static_cast<double>(static_cast<uint32_t>(timeMs)) * static_cast<double>(secondsPerMs);
}

// Both strings are four characters wide, so the blanks overwrite an earlier TICK.
const char* statusMarker(int row) { return row % rowsPerMarker == 0 ? "TICK" : "    "; }

StatusLine formatStatusLine(int order, int row, int32_t timeMs) {
    StatusLine line{};
    std::snprintf(line.text, sizeof line.text, statusLineFormat, order, row, statusSeconds(timeMs),
                  statusMarker(row));
    return line;
}
