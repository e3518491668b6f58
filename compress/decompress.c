/* Decodes the stream of compress/format.h. Kept small for the compo players:
   one bit decoder, one number decoder, and the packet loop. Bytes past the
   end of the input read as zeros (the encoder drops the zeros the stream
   ends with), so nothing is read outside the input; a stream that needs
   more than those few is cut short. Every pass of the loop writes at least
   one byte or fails, so the work is bounded by the output's size. */
#include "compress/decompress.h"

#include "compress/format.h"

typedef struct {
    const uint8_t* in;
    uint32_t inBytes;
    uint32_t at;  /* bytes consumed, including those read past the end as zeros */
    uint32_t range;
    uint32_t code;
    uint16_t* probabilities;
} RangeDecoder;

/* The bytes read past the input's end that a whole stream may need: the
   encoder leaves out at most the 4 zero bytes of its final code value. */
enum { droppedZeroBytes = 4 };

static uint32_t decodeBit(RangeDecoder* d, uint32_t context) {
    uint16_t* probability = d->probabilities + context;
    uint32_t p = *probability, range = d->range, code = d->code;
    uint32_t bound = (range >> formatProbabilityBits) * p;
    uint32_t bit = code >= bound;
    if (bit) {
        code -= bound;
        range -= bound;
    } else {
        range = bound;
    }
    *probability = (uint16_t)((int32_t)p + formatProbabilityStep(p, bit));
    for (; range < formatRangeTop; range <<= 8) {
        code = code << 8 | (d->at < d->inBytes ? d->in[d->at] : 0u);
        d->at++;
    }
    d->range = range;
    d->code = code;
    return bit;
}

/* A number >= 1 (format.h). */
static uint32_t decodeNumber(RangeDecoder* d, uint32_t contexts) {
    uint32_t count = 0, value = 1;
    while (count < formatNumberCountLimit && decodeBit(d, contexts + count)) count++;
    for (uint32_t left = count; left-- > 0;) {
        uint32_t position = left < formatNumberPositions - 1 ? left : formatNumberPositions - 1;
        value = value << 1 | decodeBit(d, contexts + formatNumberBits + count * formatNumberPositions + position);
    }
    return value;
}

int decompressStream(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes,
                     uint16_t* probabilities) {
    for (uint32_t i = 0; i < formatProbabilityCount; i++) probabilities[i] = formatProbabilityOne / 2;
    RangeDecoder d = {in, inBytes, 0, 0xffffffffu, 0, probabilities};
    while (d.at < 4) d.code = d.code << 8 | (d.at < inBytes ? in[d.at] : 0u), d.at++;

    uint32_t position = 0, distance = 1, state = 0, previous = 0;
    while (position < outBytes) {
        if (!decodeBit(&d, formatIsMatch + state)) {
            uint32_t tree = formatLiteral + (previous >> (8 - formatLiteralContextBits)) * formatLiteralContexts;
            uint32_t symbol = 1;
            while (symbol < 0x100) symbol = symbol << 1 | decodeBit(&d, tree + symbol);
            previous = out[position++] = (uint8_t)symbol;
            state = state << 1 & 2;
            continue;
        }
        uint32_t rep = !(state & 1) && decodeBit(&d, formatIsRep + state);
        uint32_t length = decodeNumber(&d, rep ? formatRepLength : formatMatchLength);
        if (!rep) {
            length++;
            distance = decodeNumber(&d, formatDistance + (length > formatMatchMinimum) * formatNumberContexts);
        }
        if (distance > position) return 0;
        state = (state << 1 | 1) & 3;
        while (length-- > 0 && position < outBytes) {
            previous = out[position] = out[position - distance];
            position++;
        }
    }
    return d.at <= (uint64_t)inBytes + droppedZeroBytes;
}
