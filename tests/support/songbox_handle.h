// The public calls as the API tests use them: a handle that frees its song,
// a load from bytes or a file, and renders into vectors.
//
//   SongHandle song = loadSongHandle(writeXm(module));
//   songbox_render_start_rate(song.get(), 48000);
//   std::vector<int16_t> pcm = renderFrames(song.get(), 48000);  // fewer frames when the song ends
//
// Header only: the tests that include it link the public calls themselves.
#pragma once

#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct SongboxFreer {
    void operator()(songbox_song* song) const { songbox_free(song); }
};
using SongHandle = std::unique_ptr<songbox_song, SongboxFreer>;

inline SongHandle loadSongHandle(const std::vector<uint8_t>& bytes) {
    songbox_song* song = nullptr;
    EXPECT_EQ(songbox_load_memory(bytes.data(), bytes.size(), &song), SONGBOX_OK);
    return SongHandle(song);
}

inline SongHandle loadSongHandleFile(const std::string& path) {
    songbox_song* song = nullptr;
    EXPECT_EQ(songbox_load_file(path.c_str(), &song), SONGBOX_OK) << path;
    return SongHandle(song);
}

// Renders up to frames frames on from where the song is, in calls of at most
// chunkFrames; the samples it gave, fewer frames when the song ended.
inline std::vector<int16_t> renderFrames(songbox_song* song, int64_t frames, int32_t chunkFrames = 4096) {
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * SONGBOX_CHANNELS);
    int64_t done = 0;
    while (done < frames) {
        const auto ask = static_cast<int32_t>(std::min<int64_t>(chunkFrames, frames - done));
        const int32_t got = songbox_render(song, pcm.data() + done * SONGBOX_CHANNELS, ask);
        EXPECT_GE(got, 0) << songbox_status_text(got);
        if (got <= 0) break;
        done += got;
    }
    pcm.resize(static_cast<size_t>(done) * SONGBOX_CHANNELS);
    return pcm;
}
