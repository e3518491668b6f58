// The sequencer, and the mixer it drives, that the tests of the sequencer
// and of the mixer run on: made on first use, the mixer at the default rate,
// and kept for the whole test program, with no output part at all.
//
//   sequencerReset(testSequencer(), song);
//   songTick(sequencerFor(song));   // the test sequencer, playing song from now on
//   mixVoices(testMixer(), frames, count);
#pragma once

#include "mixer/mixer.h"
#include "sequencer/sequencer.h"

Sequencer* testSequencer();

// The test sequencer's mixer.
Mixer* testMixer();

// The test sequencer with song as its song, without a reset: for tests that
// drive the sequencer or the voices by hand.
Sequencer* sequencerFor(Song* song);
