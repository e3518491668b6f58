// Releasing a song that is neither playing nor rendering.
#pragma once

#include "module/song.h"

// Releases the song and all it owns, leaving output alone: a song loaded
// beside the one that plays, or one that never played. Nothing for null.
void songRelease(Song* song);
