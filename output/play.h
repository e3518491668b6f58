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

bool playStart(Song* song);
bool playStop(Song* song);
// Why the last playStart returned false, in one line for the user (the
// device's own words when it did not open); null after one that succeeded.
const char* playStartFailure();
// Holds the device where it plays (true) or goes on (false): while held, the
// device reads nothing of the ring and the position queries stand still.
// False when nothing plays or the device cannot pause.
bool playPause(bool paused);
int getOrder(const Song* song);
int getRow(const Song* song);
int32_t getTimeMs(const Song* song);

void renderBlock();
int renderThread(void* unused);
void convertToPcm16(int16_t* destination, const MixFrame* source, int32_t frameCount);

// True while the render thread is inside a block (songFree waits on it).
bool renderIsBusy();
