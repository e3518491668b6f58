// Two songs unlike each other, built in code, for the tests that play
// several songs at once: another tempo, speed, waveform and melody each, so
// that one song's samples or position cannot pass for the other's.
#pragma once

#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "tests/support/xm_writer.h"

struct SeveralSongsTune {
    int16_t bpm;
    int16_t speed;           // ticks per row
    int32_t framesPerRow;    // at 44100 Hz: speed ticks of 44100 * 5 / (2 * bpm) frames
    int orders;              // each a pattern of rowsPerPattern rows, none repeated
    int noteEveryRows;
    bool square;             // a square wave, or else a saw
    const char* notes[3];    // played in turn on channel 1
};

constexpr int severalSongsRowsPerPattern = 64;

// Neither ends within the first ten seconds it plays.
inline constexpr SeveralSongsTune severalSongsTunes[] = {
    {125, 6, 5292, 2, 8, false, {"C-4 01 .. ...", "G-4 01 .. ...", "C-5 01 .. ..."}},
    {150, 3, 2205, 4, 4, true, {"E-4 01 .. ...", "B-4 01 .. ...", "G-4 01 .. ..."}},
};

constexpr bool severalSongsRowsAsTimed(const SeveralSongsTune& tune) {
    return tune.framesPerRow == tune.speed * (SONGBOX_SAMPLE_RATE * 5 / (2 * tune.bpm));
}
static_assert(severalSongsRowsAsTimed(severalSongsTunes[0]) && severalSongsRowsAsTimed(severalSongsTunes[1]));

inline std::vector<uint8_t> severalSongsTuneBytes(const SeveralSongsTune& tune) {
    XmModule module;
    module.bpm = tune.bpm;
    module.speed = tune.speed;
    module.channels = 2;
    module.orders.clear();
    int note = 0;
    for (int order = 0; order < tune.orders; ++order) {
        std::vector<std::vector<Cell>> rows;
        for (int r = 0; r < severalSongsRowsPerPattern; ++r) {
            const bool sounds = r % tune.noteEveryRows == 0;
            rows.push_back(row({sounds ? tune.notes[note++ % 3] : "...", "..."}));
        }
        module.patterns.push_back(pattern(rows));
        module.orders.push_back(static_cast<uint8_t>(order));
    }
    constexpr int32_t waveFrames = 32;
    XmInstrument instrument;
    std::vector<int32_t> wave;
    for (int32_t i = 0; i < waveFrames; ++i) wave.push_back(tune.square ? (i < waveFrames / 2 ? 90 : -90) : i * 8 - 128);
    instrument.samples.push_back(
        XmSample{.frames = wave, .loop = xmLoopForward, .loopStart = 0, .loopLength = waveFrames});
    module.instruments.push_back(instrument);
    return writeXm(module);
}

struct SeveralSongsFreer {
    void operator()(songbox_song* song) const { songbox_free(song); }
};
using SeveralSongsHandle = std::unique_ptr<songbox_song, SeveralSongsFreer>;

// Null, with a test failure, when the song does not load.
inline SeveralSongsHandle loadSeveralSongsTune(const SeveralSongsTune& tune) {
    const std::vector<uint8_t> bytes = severalSongsTuneBytes(tune);
    songbox_song* song = nullptr;
    EXPECT_EQ(songbox_load_memory(bytes.data(), bytes.size(), &song), SONGBOX_OK);
    return SeveralSongsHandle(song);
}

// The song's first frames, rendered on a handle of its own at 44100 Hz.
inline std::vector<int16_t> renderSeveralSongsTune(const SeveralSongsTune& tune, int32_t frames) {
    SeveralSongsHandle song = loadSeveralSongsTune(tune);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * SONGBOX_CHANNELS);
    if (!song || songbox_render_start(song.get()) != SONGBOX_OK) return {};
    EXPECT_EQ(songbox_render(song.get(), pcm.data(), frames), frames);
    return pcm;
}
