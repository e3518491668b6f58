// The binary range encoder that compress/decompress.c decodes: 32-bit range,
// 12-bit adaptive probabilities, a byte out whenever the range falls below
// 2^24, carries resolved through the bytes still held back.
#pragma once

#include <cstdint>
#include <vector>

#include "compress/format.h"

struct RangeEncoder {
    uint64_t low = 0;  // 33 bits: the top one is a carry into the bytes held back
    uint32_t range = 0xffffffffu;
    uint8_t held = 0;         // the byte held back until no carry can reach it
    uint64_t heldCount = 1;   // that byte and the 0xff bytes after it
    bool first = true;        // the first byte is always 0: the decoder does without it
    std::vector<uint8_t> out;
};

inline void rangeEncoderShift(RangeEncoder* e) {
    if (static_cast<uint32_t>(e->low) < 0xff000000u || (e->low >> 32) != 0) {
        const auto carry = static_cast<uint8_t>(e->low >> 32);
        uint8_t byte = e->held;
        do {
            if (!e->first) e->out.push_back(static_cast<uint8_t>(byte + carry));
            e->first = false;
            byte = 0xff;
        } while (--e->heldCount != 0);
        e->held = static_cast<uint8_t>(e->low >> 24);
    }
    e->heldCount++;
    e->low = (e->low & 0x00ffffffu) << 8;
}

inline void rangeEncodeBit(RangeEncoder* e, uint16_t* probability, uint32_t bit) {
    const uint32_t bound = (e->range >> formatProbabilityBits) * *probability;
    if (bit) {
        e->low += bound;
        e->range -= bound;
    } else {
        e->range = bound;
    }
    *probability = static_cast<uint16_t>(*probability + formatProbabilityStep(*probability, bit));
    while (e->range < formatRangeTop) {
        e->range <<= 8;
        rangeEncoderShift(e);
    }
}

// Ends the stream on the value in [low, low + range) with the most zero
// bytes at its end, and leaves those out: the decoder reads them as zeros.
inline void rangeEncoderFinish(RangeEncoder* e) {
    for (uint64_t mask = 0x00ffffffu; mask != 0; mask >>= 8) {
        const uint64_t value = (e->low + mask) & ~mask;
        if (value < e->low + e->range) {
            e->low = value;
            break;
        }
    }
    const size_t before = e->out.size();
    for (int i = 0; i < 5; i++) rangeEncoderShift(e);
    size_t dropped = 0;
    while (e->out.size() > before && e->out.back() == 0 && dropped < 4) {
        e->out.pop_back();
        dropped++;
    }
}
