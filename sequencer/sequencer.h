// The sequencer of one song: the song it plays, the channels it keeps beside
// the song's own playback fields, and the mixer whose voices the channels
// drive. The sequencer's functions are handed it; the mixer's are handed its
// mixer alone.
#pragma once

#include "mixer/mixer.h"
#include "module/song.h"
#include "sequencer/channel.h"

struct Sequencer {
    Song* song;  // null while nothing plays
    Channel channels[channelTableSize];
    Mixer mixer;
};

// Makes song the sequencer's and puts it at its start at the mixer's rate:
// the song's playback state, the voices reset, the channels cleared and each
// bound to the voice of its own index. The count of passes to play stays.
void sequencerReset(Sequencer* sequencer, Song* song);
