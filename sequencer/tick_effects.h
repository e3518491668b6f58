// The later ticks of a row that songTick runs: every channel runs the
// running part of its cell.
#pragma once

#include "sequencer/sequencer.h"

void processTickEffects(Sequencer* sequencer);
