/*
 * Builds one small module in code and hands back its file bytes from writeXm. The eight written
 * rows each carry four cells, one per channel, and pattern() leaves the remaining rows for the
 * writer to fill with empty cells.
 */
#include "tests/support/layered_tune.h"

#include "tests/support/xm_writer.h"

std::vector<uint8_t> layeredTune() {
    XmModule module;
    module.channels = layeredTuneChannels;
    module.patterns.push_back(pattern({
        row({"C-4 01 .. ...", "E-4 01 20 ...", "G-4 01 .. 8C0", "C-3 01 30 840"}),
        row({"...", "... .. .. A02", "...", "... .. .. P04"}),
        row({"D-4 01 .. ...", "...", "... .. 28 ...", "..."}),
        row({"...", "F-4 01 .. ...", "...", "... .. .. A20"}),
        row({"... .. 10 ...", "...", "A-4 01 .. ...", "..."}),
        row({"E-4 01 .. ...", "... .. .. 830", "...", "D-3 01 .. ..."}),
        row({"...", "...", "... .. .. A01", "..."}),
        row({"G-4 01 .. ...", "C-5 01 .. ...", "...", "... .. 40 ..."}),
    }));
    XmInstrument instrument;
    std::vector<int32_t> wave;
    // A rising ramp that wraps: i = 18 gives 98, i = 19 gives -91.
    for (int i = 0; i < 45; ++i) wave.push_back((i * 11) % 200 - 100);  // never silent for long
    // The loop ends at 5 + 40 = 45, exactly the wave's length.
    instrument.samples.push_back(
        XmSample{.frames = wave, .loop = xmLoopForward, .loopStart = 5, .loopLength = 40});
    module.instruments.push_back(instrument);
    return writeXm(module);
}
