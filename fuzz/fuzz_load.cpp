// Loads arbitrary bytes as a module and releases what loaded: no input may
// read or write outside the records, hang, leak or take unbounded memory.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "module/loader.h"
#include "tests/support/memory_stream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Song* song = loadSongFromBytes(std::vector<uint8_t>(data, data + size));
    if (song) {
        // RENDER STEP: play a few blocks of the loaded song here once the
        // sequencer and the mixer can render without a device.
    }
    songFree(song);
    return 0;
}
