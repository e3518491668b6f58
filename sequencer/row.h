// The row tick that songTick runs: every channel takes its cell.
#pragma once

#include "sequencer/sequencer.h"

void processRow(Sequencer* sequencer);
