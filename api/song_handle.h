// The handle behind songbox_song, shared by the calls that play a song
// (api/songbox.cpp) and those that read its data (api/song_data.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "module/limits.h"
#include "module/song.h"
#include "output/channel_records.h"
#include "output/play.h"

enum class Mode { idle, playing, rendering };

struct songbox_song {
    Song* song;
    std::atomic<Mode> mode;  // stored under the engine lock (release)
    int32_t repeatCount;     // -1: for ever; applied at each start
    // Offline rendering: the block renderOfflineBlock gave last, the frames
    // of it the song ran, and how many of those the caller has had.
    const int16_t* block;
    int32_t blockSongFrames;
    int32_t blockUsed;  // frames, 0..blockSongFrames
    int64_t renderedFrames;  // the song's frame the caller has next, from its start
    std::atomic<bool> renderEnded;
    std::atomic<int32_t> renderOrder;
    std::atomic<int32_t> renderRow;
    std::atomic<int32_t> renderTimeMs;
    // The engine's device counts when songbox_play started the song, under
    // the engine lock: songbox_device reports what came after.
    OutputDeviceStatus deviceAtPlay;
    // Each sample's finetune as loaded: effect E5x rewrites the sample's own
    // while the song plays.
    int8_t loadedFinetune[maxInstrumentCount][maxSamplesPerInstrument];
};

// Readies a loaded song's data for the song-data calls before the handle is
// handed out: names trimmed, finetunes kept, channel records asked for.
void songDataPrepare(songbox_song* handle);

// The channel's record as the position queries see the song: from the block
// being heard, or rendered last; zero when the song is not active.
ChannelRecord activeChannelRecord(const songbox_song* song, int channel);
