// The start state of a performance, shared by playStart and by every caller
// that renders without a device (tools, tests).
#pragma once

struct Engine;
struct Song;

// Resets the engine's sequencer for song (sequencerReset), gives its mixer
// the channels' mutes and volumes asked for, and derives the ring's sizes at
// the mixer's rate.
void playResetState(Engine* engine, Song* song);
