// Releasing songs: null, a song that was never played, and the partial song
// of a load that failed (the sanitizer runs report anything left behind).
#include <gtest/gtest.h>

#include "module/loader.h"
#include "module/song_free.h"
#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"
#include "tests/support/test_engine.h"

namespace {

TEST(SongFree, NullGivesFalse) {
    EXPECT_FALSE(songFree(testEngine(), nullptr));
}

TEST(SongFree, ReleasesASongThatWasNeverStarted) {
    XmModule module;
    module.orders = {0, 3};  // patterns 1..3 exist only through the order table
    module.patterns.push_back(pattern({row({"C-4 01 .. ...", "...", "...", "..."})}));
    XmInstrument instrument;
    instrument.samples.push_back(XmSample{.frames = {1, 2, 3}, .loop = xmLoopForward, .loopStart = 0, .loopLength = 3});
    instrument.samples.push_back(XmSample{});  // no data
    module.instruments = {instrument, XmInstrument{}};
    Song* song = loadSongFromBytes(writeXm(module));
    ASSERT_NE(song, nullptr);
    EXPECT_TRUE(songFree(testEngine(), song));
}

TEST(SongFree, AFailedLoadReleasesWhatItBuilt) {
    XmModule module;
    module.patterns.push_back(pattern({row({"C-4 01 .. ...", "...", "...", "..."})}));
    XmInstrument good;
    good.samples.push_back(XmSample{.frames = {1, 2, 3}});
    XmInstrument bad;
    bad.sampleCount = 17;
    module.instruments = {good, bad};
    EXPECT_EQ(loadSongFromBytes(writeXm(module)), nullptr);

    module.instruments = {good};
    module.patterns.push_back(XmPattern{.rows = 300});  // after a pattern that was built
    EXPECT_EQ(loadSongFromBytes(writeXm(module)), nullptr);
}

}  // namespace
