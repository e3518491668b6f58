// Releasing a song that may be playing or rendering: output is stopped
// first, so the render thread never reads memory that is already gone.
#pragma once

#include "module/song.h"
// songFree waits on the render flag of the output that plays the song and
// stops it: it is handed the output's record.
#include "output/play.h"

// Waits until the engine that plays the song renders no block, stops its
// output, then releases the song and all it owns. False for a null song.
bool songFree(Engine* engine, Song* song);
