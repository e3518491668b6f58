// The volume column of a cell.
#pragma once

#include <cstdint>

#include "sequencer/channel.h"

// The volume-column byte (1..255) at the row tick, and its running part on
// the later ticks of the row.
void applyVolumeColumn(Channel* channel, uint8_t value);
void applyVolumeColumnLaterTick(Channel* channel, uint8_t value);
