// compress_sizes [--code] FILE...: each file's size compressed by songbox's
// coder (with the x86 branch filter first for --code), and how long the
// decoder takes over it: one line per file, "NAME SIZE COMPRESSED
// DECODE_MS", the fastest of several decodes. bench/compress_ratio.py sets
// these beside other coders.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "compress/branch_filter.h"
#include "compress/compress.h"
#include "compress/decompress.h"

namespace {

constexpr int decodeRuns = 20;

double decodeMilliseconds(const std::vector<uint8_t>& stream, size_t size) {
    std::vector<uint8_t> out(size);
    std::vector<uint16_t> probabilities(decompressProbabilityCount);
    double fastest = 1e30;
    for (int run = 0; run < decodeRuns; run++) {
        const auto start = std::chrono::steady_clock::now();
        if (!decompressStream(stream.data(), static_cast<uint32_t>(stream.size()), out.data(),
                              static_cast<uint32_t>(size), probabilities.data()))
            return -1;
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
        fastest = std::min(fastest, took.count());
    }
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    bool code = false;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--code") == 0) {
            code = true;
            continue;
        }
        std::ifstream file(argv[i], std::ios::binary);
        if (!file) {
            std::fprintf(stderr, "compress_sizes: cannot open %s\n", argv[i]);
            return 1;
        }
        std::vector<uint8_t> input((std::istreambuf_iterator<char>(file)), {});
        if (code) branchFilterEncode(input.data(), static_cast<uint32_t>(input.size()));
        const std::vector<uint8_t> stream = compressStream(input);
        std::printf("%s %zu %zu %.3f\n", argv[i], input.size(), stream.size(), decodeMilliseconds(stream, input.size()));
    }
    return 0;
}
