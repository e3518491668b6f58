// The start state of a performance, shared by playStart and by every caller
// that renders without a device (tools, tests).
#pragma once

struct Engine;
struct Song;

// Makes song the engine's, derives the output settings at the engine's
// rate, resets the voices, the song's playback state and the channels (each
// bound to the voice of its own index).
void playResetState(Engine* engine, Song* song);
