// The encoder. The parse is chosen by dynamic programming over the whole
// input: at every position each literal, rep and match that starts there is
// priced, and the cheapest way to reach every later position is kept, with
// the state and last distance it leaves. Prices come from the statistics of
// the previous encoding (the first parse prices every decision at one bit),
// and the parse is redone a few times with better prices; the smallest
// encoding wins. Every price is an integer, so the same input gives the same
// bytes on every system.
#include "compress/compress.h"

#include <algorithm>

#include "compress/compressed_song.h"
#include "compress/match_finder.h"
#include "compress/packet_coding.h"
#include "compress/range_encoder.h"

namespace {

constexpr uint32_t priceFractionBits = 16;  // prices in 1/65536 bits
constexpr uint32_t parsePasses = 4;
constexpr uint32_t niceLength = 128;   // bytes: a match this long is taken without weighing shorter ones
constexpr uint32_t smallInput = 1 << 16;  // bytes: up to this, every earlier occurrence is tried
constexpr uint32_t smallSearchDepth = 4096;
constexpr uint32_t largeSearchDepth = 128;

// -log2(p / 4096) in 1/65536 bits for p = 1..4096, from integers alone.
std::vector<uint32_t> priceTableBuild() {
    std::vector<uint32_t> table(formatProbabilityOne + 1, 0);
    for (uint32_t p = 1; p <= formatProbabilityOne; p++) {
        // log2(p) = integer part + fraction by repeated squaring of p normalised to [1, 2) in 1.31 fixed point.
        uint32_t integer = 31 - static_cast<uint32_t>(__builtin_clz(p));
        uint64_t x = uint64_t{p} << (31 - integer);
        uint64_t fraction = 0;
        for (uint32_t bit = 0; bit < priceFractionBits; bit++) {
            x = (x * x) >> 31;
            fraction <<= 1;
            if (x >= (uint64_t{1} << 32)) {
                x >>= 1;
                fraction |= 1;
            }
        }
        const uint64_t log2p = (uint64_t{integer} << priceFractionBits) | fraction;
        table[p] = static_cast<uint32_t>((uint64_t{formatProbabilityBits} << priceFractionBits) - log2p);
    }
    return table;
}

// How often each context saw a 0 and a 1 in an encoding.
struct DecisionCounts {
    std::vector<uint32_t> zeros = std::vector<uint32_t>(formatProbabilityCount, 0);
    std::vector<uint32_t> ones = std::vector<uint32_t>(formatProbabilityCount, 0);
};

// The price of each decision in each context.
struct Prices {
    std::vector<uint32_t> ofZero, ofOne;
};

Prices pricesFrom(const DecisionCounts& counts, const std::vector<uint32_t>& priceTable) {
    Prices prices{std::vector<uint32_t>(formatProbabilityCount), std::vector<uint32_t>(formatProbabilityCount)};
    for (uint32_t context = 0; context < formatProbabilityCount; context++) {
        // The share of zeros, with half a count added to each side, as a 12-bit probability.
        const uint64_t total = uint64_t{counts.zeros[context]} + counts.ones[context] + 1;
        auto probability = [&](uint32_t seen) {
            const uint64_t p = ((2 * uint64_t{seen} + 1) * formatProbabilityOne) / (2 * total);
            return static_cast<uint32_t>(std::clamp<uint64_t>(p, 1, formatProbabilityOne - 1));
        };
        prices.ofZero[context] = priceTable[probability(counts.zeros[context])];
        prices.ofOne[context] = priceTable[probability(counts.ones[context])];
    }
    return prices;
}

struct PriceCoder {
    const Prices* prices;
    uint64_t total = 0;
    void bit(uint32_t context, uint32_t bit) { total += bit ? prices->ofOne[context] : prices->ofZero[context]; }
};

struct EncodeCoder {
    RangeEncoder* encoder;
    std::vector<uint16_t>* probabilities;
    DecisionCounts* counts;
    void bit(uint32_t context, uint32_t bit) {
        (bit ? counts->ones : counts->zeros)[context]++;
        rangeEncodeBit(encoder, &(*probabilities)[context], bit);
    }
};

PacketContext contextAt(std::span<const uint8_t> input, uint32_t position, uint32_t state) {
    return {state, position ? input[position - 1] : 0u, input[position]};
}

// ---- the parse ---------------------------------------------------------

struct Arrival {
    uint64_t cost = UINT64_MAX;
    uint32_t from = 0;  // position the last packet starts at
    Packet packet{};
    uint32_t state = 0;     // after the packet
    uint32_t distance = 1;  // the last distance after the packet
};

template <class Code>
uint64_t priceOf(const Prices& prices, Code code) {
    PriceCoder coder{&prices};
    code(coder);
    return coder.total;
}

// The prices of a parse, with those of the lengths that every position
// weighs looked up rather than worked out again.
struct ParsePrices {
    const Prices* decisions;
    std::vector<uint64_t> repLength, matchLength;  // by length, up to niceLength
    std::vector<uint64_t> distance[2];             // by distance in each group, worked out when first asked
};

constexpr uint32_t distancePricesKept = 1 << 17;  // distances below this have their prices kept
constexpr uint64_t notPriced = UINT64_MAX;

ParsePrices parsePricesFrom(const Prices& prices) {
    ParsePrices parse{&prices, std::vector<uint64_t>(niceLength + 1), std::vector<uint64_t>(niceLength + 1), {}};
    for (auto& kept : parse.distance) kept.assign(distancePricesKept, notPriced);
    for (uint32_t length = 1; length <= niceLength; length++) {
        parse.repLength[length] =
            priceOf(prices, [&](PriceCoder& c) { codeNumber(c, formatRepLength, length); });
        parse.matchLength[length] =
            priceOf(prices, [&](PriceCoder& c) { codeNumber(c, formatMatchLength, length - 1); });
    }
    return parse;
}

// A long match's length, beyond the table, is worked out.
uint64_t matchLengthPrice(const ParsePrices& prices, uint32_t length) {
    if (length < prices.matchLength.size()) return prices.matchLength[length];
    return priceOf(*prices.decisions, [&](PriceCoder& c) { codeNumber(c, formatMatchLength, length - 1); });
}

uint64_t distancePrice(ParsePrices* prices, uint32_t group, uint32_t distance) {
    auto price = [&] {
        return priceOf(*prices->decisions, [&](PriceCoder& c) {
            codeNumber(c, formatDistance + group * formatNumberContexts, distance);
        });
    };
    if (distance >= distancePricesKept) return price();
    uint64_t& kept = prices->distance[group][distance];
    if (kept == notPriced) kept = price();
    return kept;
}

void relax(std::vector<Arrival>* arrivals, uint32_t from, const Packet& packet, uint64_t cost, uint32_t state,
           uint32_t distance) {
    Arrival& to = (*arrivals)[from + packet.length];
    if (cost >= to.cost) return;
    to = {cost, from, packet, state, distance};
}

std::vector<Packet> parse(std::span<const uint8_t> input, const MatchTable& matches, ParsePrices& prices) {
    const Prices& decisions = *prices.decisions;
    const auto size = static_cast<uint32_t>(input.size());
    std::vector<Arrival> arrivals(size + 1);
    arrivals[0] = {0, 0, {}, 0, 1};
    for (uint32_t position = 0; position < size; position++) {
        const Arrival here = arrivals[position];
        if (here.cost == UINT64_MAX) continue;
        const PacketContext context = contextAt(input, position, here.state);

        const Packet literal{PacketKind::literal, 1, 0};
        relax(&arrivals, position, literal,
              here.cost + priceOf(decisions, [&](PriceCoder& c) { codePacket(c, literal, context); }),
              stateAfter(here.state, PacketKind::literal), here.distance);

        const uint64_t copy = here.cost + decisions.ofOne[formatIsMatch + here.state];
        uint32_t longest = 0;
        if (!(here.state & 1) && here.distance <= position) {
            const uint32_t repLength = matchLength(input, position, here.distance, niceLength);
            const uint32_t afterCopy = stateAfter(here.state, PacketKind::rep);
            const uint64_t rep = copy + decisions.ofOne[formatIsRep + here.state];
            for (uint32_t length = 1; length <= repLength; length++)
                relax(&arrivals, position, {PacketKind::rep, length, here.distance}, rep + prices.repLength[length],
                      afterCopy, here.distance);
            longest = repLength;
        }
        const uint64_t match = copy + (here.state & 1 ? 0 : decisions.ofZero[formatIsRep + here.state]);
        const uint32_t afterMatch = stateAfter(here.state, PacketKind::match);
        uint32_t shorter = formatMatchMinimum - 1;
        for (uint32_t m = matches.first[position]; m < matches.first[position + 1]; m++) {
            const Match& found = matches.matches[m];
            const uint64_t distancePrices[2] = {distancePrice(&prices, 0, found.distance),
                                                distancePrice(&prices, 1, found.distance)};
            // A long match is weighed at its full length only.
            const uint32_t from = found.length >= niceLength ? found.length : shorter + 1;
            for (uint32_t length = from; length <= found.length; length++) {
                const uint64_t cost =
                    match + distancePrices[length > formatMatchMinimum] + matchLengthPrice(prices, length);
                relax(&arrivals, position, {PacketKind::match, length, found.distance}, cost, afterMatch,
                      found.distance);
            }
            shorter = found.length;
            longest = std::max(longest, found.length);
        }
        // Inside a long match the parse does not look for another: it would
        // rarely pay, and a run of one byte would cost time squared.
        if (longest >= niceLength) position += longest - 1;
    }
    std::vector<Packet> packets;
    for (uint32_t position = size; position > 0; position = arrivals[position].from)
        packets.push_back(arrivals[position].packet);
    std::reverse(packets.begin(), packets.end());
    return packets;
}

// ---- encoding ------------------------------------------------------------

CompressedStream encode(std::span<const uint8_t> input, const std::vector<Packet>& packets, size_t split,
                        DecisionCounts* counts) {
    RangeEncoder encoder;
    std::vector<uint16_t> probabilities(formatProbabilityCount, formatProbabilityOne / 2);
    EncodeCoder coder{&encoder, &probabilities, counts};
    CompressedStream stream;
    uint32_t position = 0, state = 0;
    for (const Packet& packet : packets) {
        const bool beforeSplit = position < split;
        codePacket(coder, packet, contextAt(input, position, state));
        state = stateAfter(state, packet.kind);
        position += packet.length;
        // The bytes out so far and those held back for a carry (less the first, always 0, which is left out).
        if (beforeSplit) stream.bytesBeforeSplit = encoder.out.size() + encoder.heldCount - (encoder.first ? 1 : 0);
    }
    rangeEncoderFinish(&encoder);
    stream.bytes = std::move(encoder.out);
    stream.bytesBeforeSplit = std::min(stream.bytesBeforeSplit, stream.bytes.size());
    return stream;
}

}  // namespace

CompressedStream compressStreamSplit(std::span<const uint8_t> input, size_t split) {
    if (input.empty()) return {};
    const auto size = static_cast<uint32_t>(input.size());
    const MatchTable matches =
        matchTableBuild(input, size <= smallInput ? smallSearchDepth : largeSearchDepth, niceLength);
    const std::vector<uint32_t> priceTable = priceTableBuild();
    DecisionCounts counts;  // none yet: every decision at one bit
    CompressedStream best;
    for (uint32_t pass = 0; pass < parsePasses; pass++) {
        const Prices prices = pricesFrom(counts, priceTable);
        counts = DecisionCounts{};
        ParsePrices parsePrices = parsePricesFrom(prices);
        CompressedStream encoded = encode(input, parse(input, matches, parsePrices), split, &counts);
        if (best.bytes.empty() || encoded.bytes.size() < best.bytes.size()) best = std::move(encoded);
    }
    return best;
}

std::vector<uint8_t> compressStream(std::span<const uint8_t> input) {
    return compressStreamSplit(input, input.size()).bytes;
}

std::vector<uint8_t> compressSong(std::span<const uint8_t> song) {
    std::vector<uint8_t> packed(compressedSongMagic, compressedSongMagic + sizeof compressedSongMagic);
    const auto size = static_cast<uint32_t>(song.size());
    for (int shift = 0; shift < 32; shift += 8) packed.push_back(static_cast<uint8_t>(size >> shift));
    const std::vector<uint8_t> stream = compressStream(song);
    packed.insert(packed.end(), stream.begin(), stream.end());
    return packed;
}
