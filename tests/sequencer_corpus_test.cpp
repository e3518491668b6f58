// Every module of the shared corpus, played for a few minutes of ticks: the
// song position stays on a row that exists, and every channel stays within
// the ranges the voice update relies on.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sequencer/channel.h"
#include "sequencer/sequencer.h"
#include "tests/support/memory_stream.h"
#include "tests/support/test_sequencer.h"

namespace {

namespace fs = std::filesystem;

// Loads the .xm files of the corpus directory one by one, resets the test sequencer to each song
// and drives the song's own tick handler, with no audio rendered. After each tick the song
// position and globals are checked first, then the channels in use, through channelRangeFault. The
// ASSERT macros leave the test at the first fault, so one bad module ends the run for those after
// it.
constexpr int ticksPerModule = 10000;  // about 3.5 minutes at 125 bpm

std::vector<uint8_t> readFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// "" when the channel is within its ranges, else what is not.
std::string channelRangeFault(const Channel& c) {
    // Faults are collected rather than returned one at a time, so a failure message lists every
    // range the channel has left on that tick.
    std::ostringstream fault;
    if (c.volume < 0 || c.volume > 255) fault << "volume " << c.volume << "; ";
    // Only the sum is bounded below: volume 10 with a delta of -10 passes, while -11 gives -1 and
    // is reported.
    if (c.volume + c.volumeDelta < 0) fault << "volume + volumeDelta " << c.volume + c.volumeDelta << "; ";
    if (c.volumeEnvelopeLevel < 0 || c.volumeEnvelopeLevel > 64) fault << "volume envelope " << c.volumeEnvelopeLevel << "; ";
    if (c.panEnvelopeLevel < 0 || c.panEnvelopeLevel > 64) fault << "pan envelope " << c.panEnvelopeLevel << "; ";
    if (c.fadeoutVolume < 0 || c.fadeoutVolume > 65536) fault << "fade-out " << c.fadeoutVolume << "; ";
    // The cast makes the stream print a number; an 8-bit integer would be written as a character.
    if (c.vibratoPos < -32 || c.vibratoPos > 31) fault << "vibrato phase " << int(c.vibratoPos) << "; ";
    if (c.tremoloPos < -32 || c.tremoloPos > 31) fault << "tremolo phase " << int(c.tremoloPos) << "; ";
    if (c.autoVibratoPos < 0 || c.autoVibratoPos > 255) fault << "auto-vibrato phase " << c.autoVibratoPos << "; ";
    return fault.str();
}

TEST(SequencerCorpus, EveryModulePlaysWithinItsRanges) {
    const fs::path corpus = fs::path(SONGBOX_SHARED_DIR) / "corpus";
    if (!fs::is_directory(corpus)) GTEST_SKIP() << "no shared corpus at " << corpus;
    int played = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        if (entry.path().extension() != ".xm") continue;
        SCOPED_TRACE(entry.path().filename().string());
        SongPtr song(loadSongFromBytes(readFile(entry.path())));
        ASSERT_TRUE(song);
        sequencerReset(testSequencer(), song.get());
        // At 125 bpm a tick lasts 2.5 / 125 s = 20 ms, so 10000 ticks are 200 s of song.
        for (int i = 0; i < ticksPerModule; ++i) {
            song->tickHandler(sequencerFor(song.get()));
            ASSERT_NE(currentRowCells(song.get()), nullptr) << "order " << song->order << " row " << song->row;
            ASSERT_TRUE(song->globalVolume >= 0 && song->globalVolume <= 64) << song->globalVolume;
            ASSERT_GE(song->samplesPerTick, 1);
            for (int c = 0; c < usedChannelCount(song.get()); ++c) {
                std::string fault = channelRangeFault(testSequencer()->channels[c]);
                ASSERT_EQ(fault, "") << "channel " << c << " at order " << song->order << ", row "
                                     << song->row << ", tick " << song->tick;
            }
        }
        ++played;
    }
    // A corpus directory that exists but holds no .xm file fails here instead of passing without
    // having played anything.
    EXPECT_GT(played, 0);
}

}  // namespace
