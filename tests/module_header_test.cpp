// The module header: signature, header size, the song's own fields, and the
// limits that clamp or reject header values.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "module/loader.h"
#include "sequencer/tick.h"
#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"

namespace {

// Writes small modules with chosen header fields to bytes, loads them from memory and checks what
// the song holds. The tests start from a module with a single empty pattern, or build their own,
// and change the fields in question before writeXm runs. The loader reacts in two ways: song
// length, restart position and a negative instrument count are brought into range, while a wrong
// signature, a bad channel count or too many instruments make it return null. SongPtr releases the
// songs that do load.
XmModule oneEmptyPattern() {
    XmModule module;
    module.patterns.push_back(pattern({}));
    return module;
}

TEST(ModuleHeader, ReadsTheSongFields) {
    XmModule module = oneEmptyPattern();
    module.channels = 6;
    module.orders = {0, 0, 0};
    // Must stay below the song length of 3, or the loader would set it to 0.
    module.restartPosition = 2;
    module.flags = 0;
    module.speed = 3;
    module.bpm = 150;
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->channelCount, 6);
    EXPECT_EQ(song->songLength, 3);
    EXPECT_EQ(song->restartPosition, 2);
    EXPECT_EQ(song->flags, 0);
    EXPECT_EQ(song->defaultSpeed, 3);
    EXPECT_EQ(song->defaultBpm, 150);
    // This field and the tick handler are not taken from the values above; the loader fills them
    // in.
    EXPECT_EQ(song->defaultGlobalVolume, 64);
    EXPECT_EQ(song->tickHandler, &songTick);
    EXPECT_EQ(song->instrumentCount, 0);
    // With a count of 0 there is no array at all, so callers must go by instrumentCount.
    EXPECT_EQ(song->instruments, nullptr);
}

// Names are kept as the module's bytes, padding and all; the loader trims
// nothing (the public calls do).
TEST(ModuleHeader, KeepsTheNamesAsTheirBytes) {
    XmModule module = oneEmptyPattern();
    module.name = "Tune  ";
    module.trackerName = "FastTracker v2.00   ";
    XmInstrument instrument;
    instrument.name = "Bass drum";
    // The explicit length of 6 keeps the zero byte and the x behind it, which a plain literal
    // would cut off.
    instrument.samples.push_back(XmSample{.frames = {0, 1}, .name = std::string("kick\0x", 6)});
    module.instruments = {instrument};
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    // The full array is 21 bytes: the 6 of the name with its two blanks, then 15 zeros.
    EXPECT_EQ(std::string(song->name, sizeof song->name), std::string("Tune  ") + std::string(15, '\0'));
    EXPECT_EQ(std::string(song->trackerName), "FastTracker v2.00   ");
    EXPECT_STREQ(song->instruments[0].name, "Bass drum");
    // Compared by length, since a string comparison would stop at the zero and miss the last byte.
    EXPECT_EQ(std::string(song->instruments[0].samples[0]->name, 6), std::string("kick\0x", 6));
    EXPECT_STREQ(silentSample.name, "");
}

TEST(ModuleHeader, SignatureMustMatchEveryByte) {
    std::vector<uint8_t> bytes = writeXm(oneEmptyPattern());
    // Shows that the unchanged bytes load, so each refusal below comes from its own single change.
    ASSERT_NE(SongPtr(loadSongFromBytes(bytes)), nullptr);
    std::vector<uint8_t> noSpace = bytes;
    noSpace[16] = '_';  // "Extended Module:_"
    EXPECT_EQ(loadSongFromBytes(noSpace), nullptr);
    std::vector<uint8_t> lowerCase = bytes;
    lowerCase[0] = 'e';
    EXPECT_EQ(loadSongFromBytes(lowerCase), nullptr);
    // The signature has 17 bytes, so 16 are one too few even though they all match.
    EXPECT_EQ(loadSongFromBytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 16)), nullptr);
    EXPECT_EQ(loadSongFromBytes({}), nullptr);
}

TEST(ModuleHeader, PatternsStartAtSixtyPlusHeaderSize) {
    XmModule module;
    // Moves the first pattern to 360 instead of 336. A loader that assumed the usual size would
    // read the extra 24 bytes as a pattern header.
    module.headerSize = 300;  // 24 bytes beyond the order table
    module.orders = {1, 0};
    module.patterns.push_back(pattern({row({"C-4 01 .. ...", "...", "...", "..."})}, 2));
    module.patterns.push_back(pattern({}, 5));
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->orderTable[0], 1);
    EXPECT_EQ(song->orderTable[1], 0);
    EXPECT_EQ(song->patterns[0].rows, 2);
    // Note numbers start at 1 for C-0, so C-4 is 1 + 4 * 12 = 49.
    EXPECT_EQ(song->patterns[0].cells[0].note, 49);
    EXPECT_EQ(song->patterns[1].rows, 5);
}

TEST(ModuleHeader, AllOrderEntriesAreKeptWhateverTheSongLength) {
    XmModule module = oneEmptyPattern();
    module.orders = std::vector<uint8_t>(256, 0);
    // Lies far outside the song length of 1. If it counted, the song would need 78 patterns.
    module.orders[255] = 77;
    module.songLength = 1;
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->orderTable[255], 77);
    EXPECT_EQ(song->patternCount, 1);  // only the first songLength entries name patterns
}

// The first four numbers go into the header and the last three are expected back; for a module
// that is refused, the latter are not looked at.
struct HeaderLimitCase {
    const char* what;
    int16_t songLength;
    int16_t restartPosition;
    int16_t channels;
    int16_t instrumentCount;
    bool loads;
    int16_t expectedSongLength;
    int16_t expectedRestart;
    int16_t expectedInstrumentCount;
};

// Most cases sit on a limit or one step past it: 256 and 300 for the song length, 32 and 33 for
// the channels, 3 and 200 for a restart in a song of 3 orders.
TEST(ModuleHeader, LimitsClampOrReject) {
    const HeaderLimitCase cases[] = {
        {"plain", 3, 1, 4, 0, true, 3, 1, 0},
        {"song length above 256 clamps", 300, 1, 4, 0, true, 256, 1, 0},
        {"song length 256 is kept", 256, 255, 4, 0, true, 256, 255, 0},
        {"song length 0 plays order 0", 0, 0, 4, 0, true, 1, 0, 0},
        {"negative song length plays order 0", -5, 0, 4, 0, true, 1, 0, 0},
        {"restart at the song length", 3, 3, 4, 0, true, 3, 0, 0},
        {"restart beyond the song length", 3, 200, 4, 0, true, 3, 0, 0},
        {"negative restart", 3, -1, 4, 0, true, 3, 0, 0},
        {"restart checked after the length clamp", 0, 1, 4, 0, true, 1, 0, 0},
        {"32 channels", 3, 0, 32, 0, true, 3, 0, 0},
        {"1 channel", 3, 0, 1, 0, true, 3, 0, 0},
        {"0 channels", 3, 0, 0, 0, false, 0, 0, 0},
        {"negative channels", 3, 0, -4, 0, false, 0, 0, 0},
        {"33 channels", 3, 0, 33, 0, false, 0, 0, 0},
        {"negative instrument count reads none", 3, 0, 4, -3, true, 3, 0, 0},
        {"129 instruments", 3, 0, 4, 129, false, 0, 0, 0},
    };
    for (const HeaderLimitCase& c : cases) {
        SCOPED_TRACE(c.what);
        XmModule module = oneEmptyPattern();
        // Fills the whole order table with pattern 0, so that a clamped length of up to 256 names
        // no other pattern.
        module.orders = std::vector<uint8_t>(256, 0);
        module.songLength = c.songLength;
        module.restartPosition = c.restartPosition;
        module.channels = c.channels;
        module.instrumentCount = c.instrumentCount;
        module.patterns[0] = XmPattern{.rows = 1};
        SongPtr song(loadSongFromBytes(writeXm(module)));
        ASSERT_EQ(song != nullptr, c.loads);
        // A refused module has been checked in full by the assertion above; there is no song to
        // read.
        if (!song) continue;
        EXPECT_EQ(song->songLength, c.expectedSongLength);
        EXPECT_EQ(song->restartPosition, c.expectedRestart);
        EXPECT_EQ(song->instrumentCount, c.expectedInstrumentCount);
        // Holds for every case that loads, as they all end with an instrument count of 0.
        EXPECT_EQ(song->instruments, nullptr);
    }
}

TEST(ModuleHeader, ReadsUpTo128Instruments) {
    XmModule module = oneEmptyPattern();
    module.instruments.resize(128);
    // Puts a sample in the last allowed instrument, which shows that reading goes on to the end
    // and not just that the count is kept. A count of 129 is refused.
    module.instruments[127].samples.push_back(XmSample{.frames = {1, 2, 3}});
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->instrumentCount, 128);
    EXPECT_EQ(song->instruments[127].sampleCount, 1);
    EXPECT_EQ(song->instruments[127].samples[0]->length, 3u);
}

// Length 0 is raised to 1, so order 0 is played and its pattern has to exist. Order 5 therefore
// makes patterns 0 to 5, six in all, each missing one being an empty pattern of 64 rows.
TEST(ModuleHeader, SongLengthZeroStillAllocatesOrderZerosPattern) {
    XmModule module;  // no patterns in the module at all
    module.orders = {5};
    module.songLength = 0;
    SongPtr song(loadSongFromBytes(writeXm(module)));
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(song->songLength, 1);
    EXPECT_EQ(song->usedPatternCount, 6);
    EXPECT_EQ(song->patternCount, 6);
    EXPECT_EQ(song->patterns[5].rows, 64);
}

}  // namespace
