#include "sequencer/song_pass.h"

#include <cstdint>
#include <cstring>
#include <limits>


namespace {
// A song that loops for ever stops counting here rather than overflow.
constexpr int32_t passCountLimit = std::numeric_limits<int32_t>::max();
}  // namespace

void songPassReset(Song* song) {
    song->passesEnded = 0;
    song->passStarted = false;
    song->ended = false;
    std::memset(song->ordersInPass, 0, sizeof song->ordersInPass);
}

bool songPassTick(Sequencer* sequencer) {
    Song* song = sequencer->song;
    const bool rowTick = song->tick == 0;
    // A decided next order means this row tick enters that order.
    const bool entersOrder = rowTick && (song->nextOrder >= 0 || !song->passStarted);
    song->tickHandler(sequencer);
    if (!rowTick) return false;
    song->passStarted = true;
    if (!entersOrder) return false;
    bool& entered = song->ordersInPass[static_cast<uint8_t>(song->order)];
    if (!entered) {
        entered = true;
        return false;
    }
    // The next pass begins with this order.
    std::memset(song->ordersInPass, 0, sizeof song->ordersInPass);
    entered = true;
    if (song->passesEnded < passCountLimit) ++song->passesEnded;
    song->ended = song->passesEnded == song->passesToPlay;
    return true;
}
