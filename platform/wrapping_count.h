// A running count that a device reports in 32 bits, carried on in 64 bits.
#pragma once

#include <cstdint>

// Valid while it is read often enough that the count never moves on by 2^32
// or more between two reads, and only for a count that never goes back.
struct WrappingCount {
    uint32_t last;     // the count at the previous read
    uint64_t wrapped;  // 2^32 for every wrap seen so far
};

// Takes a new reading of the count; the full count since the start.
inline uint64_t wrappingCountExtend(WrappingCount* count, uint32_t reading) {
    constexpr uint64_t countSpan = uint64_t{1} << 32;
    if (reading < count->last) count->wrapped += countSpan;
    count->last = reading;
    return count->wrapped + reading;
}
