// Several songs at once: each loaded song renders on an engine of its own,
// so songs rendered side by side, in one thread or in several, give each
// exactly what it gives alone, and freeing one touches nothing of another.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/xm_writer.h"

namespace {

struct SongFreer {
    void operator()(songbox_song* song) const { songbox_free(song); }
};
using SongHandle = std::unique_ptr<songbox_song, SongFreer>;

// A song of its own: tempo, length (orders of 16 rows) and rate differ.
struct SongCase {
    int16_t bpm;
    int orders;
    int32_t rate;
    int32_t chunkFrames;  // what each interleaved call asks for
};

const SongCase songCases[] = {
    {125, 1, 44100, 884},
    {140, 3, 48000, 1000},
    {90, 2, 22050, 128},
    {200, 4, 32000, 4097},
};

// A looped saw on channel 1, a new note of its own every 4 rows.
std::vector<uint8_t> songBytes(const SongCase& c) {
    XmModule module;
    module.bpm = c.bpm;
    const char* notes[] = {"C-4 01 .. ...", "E-4 01 .. ...", "G-4 01 .. ...", "C-5 01 .. ..."};
    for (int order = 0; order < c.orders; ++order) {
        std::vector<std::vector<Cell>> rows;
        for (int r = 0; r < 16; ++r) rows.push_back(row({r % 4 == 0 ? notes[(r / 4 + order) % 4] : "...", "..."}));
        module.patterns.push_back(pattern(rows));
        module.orders.push_back(static_cast<uint8_t>(order));
    }
    module.channels = 2;
    XmInstrument instrument;
    std::vector<int32_t> saw;
    for (int i = 0; i < 32; ++i) saw.push_back(i * 8 - 128);
    instrument.samples.push_back(XmSample{.frames = saw, .loop = xmLoopForward, .loopStart = 0, .loopLength = 32});
    module.instruments.push_back(instrument);
    return writeXm(module);
}

SongHandle loadCase(const SongCase& c) {
    const std::vector<uint8_t> bytes = songBytes(c);
    songbox_song* song = nullptr;
    EXPECT_EQ(songbox_load_memory(bytes.data(), bytes.size(), &song), SONGBOX_OK);
    EXPECT_EQ(songbox_set_repeat_count(song, 0), SONGBOX_OK);  // one pass: the songs end apart
    return SongHandle(song);
}

// The whole song from its start, at its rate, as one song alone renders it.
std::vector<int16_t> renderAlone(const SongCase& c) {
    SongHandle song = loadCase(c);
    EXPECT_EQ(songbox_render_start_rate(song.get(), c.rate), SONGBOX_OK);
    std::vector<int16_t> pcm;
    std::vector<int16_t> chunk(4096 * 2);
    while (int32_t got = songbox_render(song.get(), chunk.data(), 4096)) {
        EXPECT_GT(got, 0);
        if (got < 0) break;
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + got * 2);
    }
    return pcm;
}

std::vector<std::vector<int16_t>> rendersAlone() {
    std::vector<std::vector<int16_t>> alone;
    for (const SongCase& c : songCases) alone.push_back(renderAlone(c));
    return alone;
}

TEST(SeveralSongs, InterleavedInOneThreadEachEqualsItsRenderAlone) {
    const auto alone = rendersAlone();
    std::vector<SongHandle> songs;
    for (const SongCase& c : songCases) {
        songs.push_back(loadCase(c));
        ASSERT_EQ(songbox_render_start_rate(songs.back().get(), c.rate), SONGBOX_OK);
    }
    std::vector<std::vector<int16_t>> together(songs.size());
    for (bool anyLeft = true; anyLeft;) {
        anyLeft = false;
        for (size_t i = 0; i < songs.size(); ++i) {
            std::vector<int16_t> chunk(static_cast<size_t>(songCases[i].chunkFrames) * 2);
            const int32_t got = songbox_render(songs[i].get(), chunk.data(), songCases[i].chunkFrames);
            ASSERT_GE(got, 0);
            together[i].insert(together[i].end(), chunk.begin(), chunk.begin() + got * 2);
            anyLeft = anyLeft || got > 0;
        }
    }
    for (size_t i = 0; i < songs.size(); ++i) {
        EXPECT_GT(alone[i].size(), 0u);
        EXPECT_EQ(together[i], alone[i]) << "song " << i;
    }
}

TEST(SeveralSongs, EachInItsOwnThreadEqualsItsRenderAlone) {
    const auto alone = rendersAlone();
    std::vector<std::vector<int16_t>> threaded(std::size(songCases));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < std::size(songCases); ++i) {
        threads.emplace_back([i, &threaded] { threaded[i] = renderAlone(songCases[i]); });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < threaded.size(); ++i) EXPECT_EQ(threaded[i], alone[i]) << "song " << i;
}

// Another song loaded, started, sought, stopped and freed, on another thread,
// while one renders: the one's samples and position are as if alone.
TEST(SeveralSongs, OthersComingAndGoingChangeNothingOfOneRendering) {
    const SongCase& c = songCases[3];
    const std::vector<int16_t> alone = renderAlone(c);
    SongHandle song = loadCase(c);
    ASSERT_EQ(songbox_render_start_rate(song.get(), c.rate), SONGBOX_OK);
    std::vector<int16_t> pcm;
    std::vector<int16_t> chunk(512 * 2);
    int32_t got = 0;
    int32_t rendered = 0;
    do {
        std::thread other([] {
            SongHandle another = loadCase(songCases[1]);
            EXPECT_EQ(songbox_render_start(another.get()), SONGBOX_OK);
            int16_t frames[64 * 2];
            EXPECT_EQ(songbox_render(another.get(), frames, 64), 64);
            EXPECT_EQ(songbox_seek(another.get(), 1, 4), SONGBOX_OK);
            if (songbox_render(another.get(), frames, 64) != 64) ADD_FAILURE();
        });
        got = songbox_render(song.get(), chunk.data(), 512);
        other.join();
        ASSERT_GE(got, 0);
        rendered += got;
        pcm.insert(pcm.end(), chunk.begin(), chunk.begin() + got * 2);
        EXPECT_EQ(songbox_time_ms(song.get()), static_cast<int32_t>(int64_t{rendered} * 1000 / c.rate));
    } while (got > 0);
    EXPECT_EQ(pcm, alone);
}

}  // namespace
