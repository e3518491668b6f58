// The engine the tests of one song at a time run on: made on first use, at
// the default rate, and kept for the whole test program, as the player keeps
// its one engine. Tests of several songs at once make engines of their own;
// the tests of the sequencer and the mixer alone run on testSequencer()
// (tests/support/test_sequencer.h).
//
//   playStart(testEngine(), song);
#pragma once

#include "engine/engine.h"

Engine* testEngine();
