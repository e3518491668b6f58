/* The compressed stream's format, shared by the encoder and the decoder.

   The stream is one range-coded sequence of binary decisions, each under an
   adaptive probability of its own context. Its packets:

     literal   isMatch 0, then the byte, bit by bit from the top, in a tree of
               contexts chosen by the previous byte's high bits;
     rep       isMatch 1, isRep 1 (asked only after a literal): a copy from the
               last distance, its length a number >= 1;
     match     isMatch 1, isRep 0: a length - 1 >= 1, then the distance >= 1,
               under contexts of their own for 2-byte matches and longer ones.

   Numbers are adaptive Elias-gamma codes: the count of bits below the
   leading one in unary, then those bits from the top, each under a context
   of its count and its position (the 15th bit from the bottom and those
   above it share one). Probabilities are 12-bit. */
#ifndef SONGBOX_COMPRESS_FORMAT_H
#define SONGBOX_COMPRESS_FORMAT_H

#include <stdint.h>

enum {
    formatProbabilityBits = 12,
    formatProbabilityOne = 1 << formatProbabilityBits,
    formatAdaptShift = 4,
    formatProbabilityFloor = 1 << formatAdaptShift, /* the adaptation stops a step from 0 and from 1 */
    formatRangeTop = 1 << 24,            /* the range is renormalised below this, a byte at a time */
    formatLiteralContextBits = 3,        /* of the previous byte, its high bits */
    formatStates = 4,                    /* the kinds of the last two packets: literal 0, copy 1 */
    formatMatchMinimum = 2,              /* bytes */

    /* A number's contexts: the unary count, then its bits by count and position. */
    formatNumberCountLimit = 31,
    formatNumberPositions = 16,
    formatNumberBits = formatNumberCountLimit + 1,
    formatNumberContexts = formatNumberBits + (formatNumberCountLimit + 1) * formatNumberPositions,

    formatLiteralContexts = 0x100,       /* a byte's tree of contexts: nodes 1..255 */

    /* Where each context group starts in the table. */
    formatIsMatch = 0,
    formatIsRep = formatIsMatch + formatStates,
    formatLiteral = formatIsRep + formatStates,
    formatRepLength = formatLiteral + (formatLiteralContexts << formatLiteralContextBits),
    formatMatchLength = formatRepLength + formatNumberContexts,
    formatDistance = formatMatchLength + formatNumberContexts, /* two groups: 2-byte matches, longer ones */
    formatProbabilityCount = formatDistance + 2 * formatNumberContexts
};

/* How far a probability moves after a bit: a 16th of the way toward
   one - floor after a 0, toward floor after a 1 (rounded down, as an
   arithmetic shift rounds), so it never leaves [floor, one - floor]. */
static inline int32_t formatProbabilityStep(uint32_t probability, uint32_t bit) {
    int32_t target = (int32_t)(((bit - 1) & (formatProbabilityOne - 2 * formatProbabilityFloor)) + formatProbabilityFloor);
    return (target - (int32_t)probability) >> formatAdaptShift;
}

#endif
