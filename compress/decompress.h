/* The decoder of songbox's compressed streams: LZ77 under an adaptive binary
   range coder. Small enough to live in the compo players and in the start-up
   stub of a compressed Windows image, so it is C, needs no library, and
   keeps all of its state in the table it is handed. */
#ifndef SONGBOX_COMPRESS_DECOMPRESS_H
#define SONGBOX_COMPRESS_DECOMPRESS_H

#include <stdint.h>

#include "compress/format.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entries of the probability table that decompressStream works in; it sets
   them itself, so the table may hold anything when it is handed over. */
enum { decompressProbabilityCount = formatProbabilityCount };

/* Decodes a stream into exactly outBytes bytes at out. Whatever the input,
   it reads only in[0..inBytes), writes only out[0..outBytes) and ends after
   at most outBytes steps. Returns 1 when the stream decoded whole within its
   bytes, 0 when it is broken or cut short (out then holds whatever was
   decoded before the fault was seen, zero-filled bytes beyond are not
   promised). */
int decompressStream(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes,
                     uint16_t* probabilities);

#ifdef __cplusplus
}
#endif

#endif
