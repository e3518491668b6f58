#include "sequencer/song_pass.h"

#include <cstdint>
#include <cstring>
#include <limits>


namespace {
// A song that loops for ever stops counting here rather than overflow.
constexpr int32_t passCountLimit = std::numeric_limits<int32_t>::max();

// What the position queries read of a song: where it is and how fast it goes.
struct SongPlace {
    int32_t order;
    int32_t row;
    int32_t speed;
    int32_t bpm;
};

SongPlace songPlace(const Song& song) { return {song.order, song.row, song.speed, song.bpm}; }

void songPlaceRestore(Song* song, const SongPlace& place) {
    song->order = place.order;
    song->row = place.row;
    song->speed = place.speed;
    song->bpm = place.bpm;
}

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
    const SongPlace before = songPlace(*song);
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
    // None of the ending tick's frames is heard: the song stays where its
    // last frame was, for those that ask where it is.
    if (song->ended) songPlaceRestore(song, before);
    return true;
}
