// The status line that the player rewrites in place every 300 ms.
#pragma once

#include <cstddef>
#include <cstdint>

// Ends in a carriage return and no line feed, so each line overwrites the last.
constexpr char statusLineFormat[] = "ord %2d row %2d seconds %5.02f %s      \r";
// Room for any order, row and time the format can be given, with the terminator.
constexpr size_t statusLineCapacity = 96;

struct StatusLine {
    char text[statusLineCapacity];
};

// timeMs is taken as an unsigned count of milliseconds.
double statusSeconds(int32_t timeMs);
// "TICK" on every eighth row (0, 8, 16, ...), four spaces otherwise.
const char* statusMarker(int row);
StatusLine formatStatusLine(int order, int row, int32_t timeMs);
