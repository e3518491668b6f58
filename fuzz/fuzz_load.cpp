// Loads arbitrary bytes as a module, plays a few blocks of whatever loaded and
// releases it: no input may read or write outside the records, hang, leak or
// take unbounded memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/loader.h"
#include "module/song_free.h"
#include "output/offline.h"
#include "tests/support/memory_stream.h"
#include "tests/support/test_engine.h"

namespace {
constexpr int renderedBlocksPerInput = 8;  // about 160 ms of audio
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Song* song = loadSongFromBytes(std::vector<uint8_t>(data, data + size));
    if (song && renderOfflineStart(testEngine(), song)) {
        for (int block = 0; block < renderedBlocksPerInput; ++block) renderOfflineBlock(testEngine());
    }
    songFree(testEngine(), song);
    return 0;
}
