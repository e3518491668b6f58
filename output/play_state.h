// The start state of a performance, shared by playStart and by every caller
// that renders without a device (tools, tests).
#pragma once

#include "module/song.h"

// Derives the output settings, resets the voices, the song's playback state
// and its channels (each bound to the voice of its own index).
void playResetState(Song* song);
