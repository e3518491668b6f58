// Every match worth considering at every position of an input: for each
// position, the nearest earlier occurrence of each length that a nearer one
// does not reach (so lengths and distances both grow along the list).
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct Match {
    uint32_t length;    // bytes, >= formatMatchMinimum
    uint32_t distance;  // bytes back, >= 1
};

struct MatchTable {
    std::vector<uint32_t> first;  // position p's matches are matches[first[p] .. first[p + 1])
    std::vector<Match> matches;
};

// searchDepth bounds the earlier occurrences tried per position; a match of
// niceLength or more ends the search there.
MatchTable matchTableBuild(std::span<const uint8_t> input, uint32_t searchDepth, uint32_t niceLength);

// How many bytes at position match those distance bytes before it, up to limit.
uint32_t matchLength(std::span<const uint8_t> input, uint32_t position, uint32_t distance, uint32_t limit);
