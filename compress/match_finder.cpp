#include "compress/match_finder.h"

#include "compress/format.h"

namespace {

constexpr uint32_t noPosition = 0xffffffffu;
constexpr uint32_t pairValues = 1 << 16;  // chains start from the position's first two bytes

uint32_t pairAt(std::span<const uint8_t> input, uint32_t position) {
    return uint32_t{input[position]} << 8 | input[position + 1];
}

}  // namespace

uint32_t matchLength(std::span<const uint8_t> input, uint32_t position, uint32_t distance, uint32_t limit) {
    const uint32_t available = static_cast<uint32_t>(input.size()) - position;
    if (limit > available) limit = available;
    uint32_t length = 0;
    while (length < limit && input[position + length] == input[position + length - distance]) length++;
    return length;
}

MatchTable matchTableBuild(std::span<const uint8_t> input, uint32_t searchDepth, uint32_t niceLength) {
    const auto size = static_cast<uint32_t>(input.size());
    MatchTable table;
    table.first.assign(size + 1, 0);
    std::vector<uint32_t> newest(pairValues, noPosition);
    std::vector<uint32_t> older(size, noPosition);
    // Inside a match of niceLength or more, each position's match is the rest
    // of it: searching again there would cost time squared in a long run.
    uint32_t runEnd = 0, runDistance = 0;
    for (uint32_t position = 0; position < size; position++) {
        table.first[position] = static_cast<uint32_t>(table.matches.size());
        if (position + formatMatchMinimum > size) continue;
        const uint32_t pair = pairAt(input, position);
        if (position + formatMatchMinimum <= runEnd) {
            table.matches.push_back({runEnd - position, runDistance});
            older[position] = newest[pair];
            newest[pair] = position;
            continue;
        }
        const uint32_t limit = size - position;
        uint32_t longest = formatMatchMinimum - 1;
        uint32_t tries = searchDepth;
        for (uint32_t earlier = newest[pair]; earlier != noPosition && tries-- > 0; earlier = older[earlier]) {
            // Only a longer match than the nearer ones found is kept: test its last byte first.
            if (longest >= limit) break;
            if (input[earlier + longest] != input[position + longest]) continue;
            const uint32_t length = matchLength(input, position, position - earlier, limit);
            if (length <= longest) continue;
            longest = length;
            table.matches.push_back({length, position - earlier});
            if (length >= niceLength) {
                runEnd = position + length;
                runDistance = position - earlier;
                break;
            }
        }
        older[position] = newest[pair];
        newest[pair] = position;
    }
    table.first[size] = static_cast<uint32_t>(table.matches.size());
    return table;
}
