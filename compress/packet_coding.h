// The packets of the stream (compress/format.h) as the binary decisions
// that code them, written once for every use: a coder is any type with
// bit(context, bit), whether it encodes the decision, counts it or prices it.
#pragma once

#include <algorithm>
#include <cstdint>

#include "compress/format.h"

enum class PacketKind : uint8_t { literal, rep, match };

struct Packet {
    PacketKind kind;
    uint32_t length;    // bytes: 1 for a literal
    uint32_t distance;  // of a match; a rep's is the last one
};

// What the decisions of the next packet depend on besides the packet.
struct PacketContext {
    uint32_t state;     // the kinds of the last two packets (format.h)
    uint32_t previous;  // the byte before the packet, 0 at the start
    uint32_t current;   // the byte at the packet's position, a literal's byte
};

template <class Coder>
void codeNumber(Coder& coder, uint32_t contexts, uint32_t value) {
    uint32_t count = 0;
    while ((value >> (count + 1)) != 0) count++;
    for (uint32_t i = 0; i < count; i++) coder.bit(contexts + i, 1);
    if (count < formatNumberCountLimit) coder.bit(contexts + count, 0);
    for (uint32_t left = count; left-- > 0;) {
        const uint32_t position = std::min<uint32_t>(left, formatNumberPositions - 1);
        coder.bit(contexts + formatNumberBits + count * formatNumberPositions + position, value >> left & 1);
    }
}

template <class Coder>
void codeLiteral(Coder& coder, const PacketContext& context, uint32_t byte) {
    const uint32_t tree = formatLiteral + (context.previous >> (8 - formatLiteralContextBits)) * formatLiteralContexts;
    uint32_t symbol = 1;
    for (int bitIndex = 7; bitIndex >= 0; bitIndex--) {
        const uint32_t bit = byte >> bitIndex & 1;
        coder.bit(tree + symbol, bit);
        symbol = symbol << 1 | bit;
    }
}

// The decisions of one packet; the context moves on past it.
template <class Coder>
void codePacket(Coder& coder, const Packet& packet, const PacketContext& context) {
    const bool copy = packet.kind != PacketKind::literal;
    coder.bit(formatIsMatch + context.state, copy);
    if (!copy) {
        codeLiteral(coder, context, context.current);
        return;
    }
    if (!(context.state & 1)) coder.bit(formatIsRep + context.state, packet.kind == PacketKind::rep);
    if (packet.kind == PacketKind::rep) {
        codeNumber(coder, formatRepLength, packet.length);
        return;
    }
    codeNumber(coder, formatMatchLength, packet.length - 1);
    codeNumber(coder, formatDistance + (packet.length > formatMatchMinimum) * formatNumberContexts, packet.distance);
}

inline uint32_t stateAfter(uint32_t state, PacketKind kind) {
    return kind == PacketKind::literal ? state << 1 & 2 : (state << 1 | 1) & 3;
}
