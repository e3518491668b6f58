// The engine the tests of one song at a time run on: made on first use, at
// the default rate, and kept for the whole test program, as the player keeps
// its one engine. Tests of several songs at once make engines of their own.
//
//   playStart(testEngine(), song);
//   songTick(engineFor(song));   // the test engine, playing song from now on
#pragma once

#include "engine/engine.h"

Engine* testEngine();

// The test engine with song as its song, without a reset: for tests that
// drive the sequencer or the voices by hand.
Engine* engineFor(Song* song);
