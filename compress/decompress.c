/* Placeholder until the coder lands: the stream is the bytes themselves. */
#include "compress/decompress.h"

int decompressStream(const uint8_t* in, uint32_t inBytes, uint8_t* out, uint32_t outBytes, uint16_t* probabilities) {
    (void)probabilities;
    uint32_t i = 0;
    for (; i < outBytes && i < inBytes; ++i) out[i] = in[i];
    return i == outBytes && inBytes == outBytes;
}
