// The row-tick part of the effects, shared between row.cpp (which runs a
// cell) and row_effects.cpp (the effect table).
#pragma once

#include <cstdint>

#include "module/song.h"
#include "sequencer/channel.h"
#include "sequencer/sequencer.h"

// State of one row across its channels.
struct RowState {
    Sequencer* sequencer;
    Song* song;
    bool positionJumped;  // set by effect B, read by effect D of later channels
};

// A channel's period, volume and pan before the row touched it; the note delay restores them.
struct ChannelBeforeRow {
    int32_t period;
    int32_t volume;
    int32_t pan;
};

struct RowEffectContext {
    RowState& row;
    Channel* channel;
    ChannelSelection selection;
    ChannelBeforeRow before;
    uint8_t param;
};

// Runs the row-tick action of effect number effect (any byte; 36 and above do nothing).
void applyRowEffect(uint8_t effect, RowEffectContext& context);
