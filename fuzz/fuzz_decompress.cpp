// Decodes arbitrary bytes as a compressed stream: whatever they are, the
// decoder reads only its input, writes only its output and ends. Small
// inputs are also compressed and must come back as they were.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "compress/compress.h"
#include "compress/decompress.h"

namespace {
constexpr size_t sizeBytes = 3;           // the output's size comes first, up to 16 MB
constexpr size_t roundTripLimit = 4096;   // bytes: the encoder's search is slow under the sanitizers
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint16_t> probabilities(decompressProbabilityCount);
    if (size >= sizeBytes) {
        const uint32_t outBytes = data[0] | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16;
        // Exactly sized: a byte read or written past either shows.
        std::vector<uint8_t> in(data + sizeBytes, data + size);
        std::vector<uint8_t> out(outBytes);
        decompressStream(in.data(), static_cast<uint32_t>(in.size()), out.data(), outBytes, probabilities.data());
    }
    if (size <= roundTripLimit) {
        const std::vector<uint8_t> input(data, data + size);
        const std::vector<uint8_t> stream = compressStream(input);
        std::vector<uint8_t> out(size);
        if (!decompressStream(stream.data(), static_cast<uint32_t>(stream.size()), out.data(),
                              static_cast<uint32_t>(size), probabilities.data()) ||
            out != input)
            std::abort();
    }
    return 0;
}
