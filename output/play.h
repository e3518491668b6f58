// Audio output: the ring that the device loops over, the render thread that
// refills each block behind the play position, and the display position.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"
#include "module/song.h"

struct BlockInfo {
    uint8_t order;
    uint8_t row;
    int32_t timeMs;
};

// Why a playStart returned false: the callers act on the kind (no device is
// not out of memory), the user is told the text.
enum class PlayStartFailure { none, noSong, noStreams, noDevice, outOfMemory };

bool playStart(Song* song);
bool playStop(Song* song);
// Why the last playStart returned false; none after one that succeeded.
PlayStartFailure playStartFailureKind();
// The same in one line for the user (the device's own words when it did not
// open); null after a playStart that succeeded.
const char* playStartFailure();
// Holds the device where it plays (true) or goes on (false): while held, the
// device reads nothing of the ring and the position queries stand still.
// False when nothing plays or the device cannot pause.
bool playPause(bool paused);
int getOrder(const Song* song);
int getRow(const Song* song);
int32_t getTimeMs(const Song* song);

// The tick loop: runs every tick that begins within the song's next frames
// frames, each when its first frame comes, and counts the frames into the
// song's time. Mixes the spans between ticks into destination, which must be
// zeroed, or nothing when it is null: the tick lengths depend on nothing the
// mixer does.
void advanceSong(Song* song, MixFrame* destination, int32_t frames);
void renderBlock();
int renderThread(void* unused);
void convertToPcm16(int16_t* destination, const MixFrame* source, int32_t frameCount);

// True while the render thread is inside a block (songFree waits on it).
bool renderIsBusy();
