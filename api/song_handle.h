// The handle behind songbox_song, shared by the calls that play a song
// (api/songbox.cpp) and those that read its data (api/song_data.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/engine.h"
#include "module/limits.h"
#include "module/song.h"
#include "output/channel_records.h"
#include "output/play.h"
#include "platform/lock.h"

enum class Mode { idle, playing, rendering };

struct songbox_song {
    Song* song;
    Engine* engine;          // the song's own: it plays or renders on no other
    PlatformLock* lock;      // orders the playing-position queries with start and stop
    std::atomic<Mode> mode;  // stored under the lock (release)
    int32_t repeatCount;     // -1: for ever; applied at each start
    int32_t durationMs;      // one pass at 44100 frames per second, found at load
    bool paused;             // songbox_pause's, under the lock: a seek while playing keeps it
    // The engine's device counts when songbox_play started the song, under
    // the lock: songbox_device reports what came after.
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
