// What each channel sounds like at the end of a block, for the visualisers of
// the library's callers: one record per channel per ring block, read back for
// the block being heard, as the position is (output/position.cpp). The
// records are kept only once a caller has asked for them, so a program that
// never asks pays for none of it.
//
// Threading, as for the BlockInfo records (output/ring.h): the renderer
// stores each channel's record as one atomic 8-byte word (release) and the
// queries load it so (acquire); a query may see a record of the neighbouring
// block, never a torn one. The array is obtained and released with blockInfo.
#pragma once

#include <cstdint>

#include "module/song.h"

struct ChannelRecord {
    uint8_t note;        // 1..96 as in a cell; 0 when the channel's voice is stopped
    uint8_t instrument;  // 1..128 as in a cell; 0 when the channel's voice is stopped
    uint8_t volume;      // the channel's volume, 0..64 (effect C can set up to 255)
    uint8_t pan;         // the channel's panning, 0..255, 128 centre
    uint8_t level;       // the voice's volume after envelope, fade-out and global
                         // volume, 0..127 (127 = all at full); 0 when stopped
};

// The record of one channel (0..31) from the channels and voices as they are now.
ChannelRecord channelRecordNow(int channel);

// Keeps the records from the next playStart or renderOfflineStart on, for
// the rest of the process.
void channelRecordsKeep();

// Obtains the records for the ring's blocks when they are kept; true when
// they are not, or when memory sufficed. The free does nothing when there are none.
bool channelRecordsAllocate();
void channelRecordsFree();

// Stores the song's channels as they are after the block was rendered.
void channelRecordsStore(int32_t block, const Song* song);

// The record of a channel in the block being heard, or in the block stored
// last (rendering without a device, no block is heard); zero when there is
// none, for a channel out of range or with no song.
ChannelRecord getChannelRecord(const Song* song, int channel);
ChannelRecord getRenderedChannelRecord(const Song* song, int channel);
