// What each channel sounds like at the end of a block, for the visualisers of
// the library's callers: one record per channel per ring block, read back for
// the block being heard, as the position is (getOrder, output/play.h). The
// records are kept only once a caller has asked for them, so a program that
// never asks pays for none of it.
//
// Threading, as for the BlockInfo records (output/ring.h): the renderer
// stores each channel's record as one atomic 8-byte word (release) and the
// queries load it so (acquire); a query may see a record of the neighbouring
// block, never a torn one. The array is obtained and released with blockInfo.
#pragma once

#include <atomic>
#include <cstdint>

#include "sequencer/channel.h"
#include "sequencer/sequencer.h"

struct Engine;  // engine/engine.h: the output's record, which holds the store

struct ChannelRecord {
    uint8_t note;        // 1..96 as in a cell; 0 when the channel's voice is stopped
    uint8_t instrument;  // 1..128 as in a cell; 0 when the channel's voice is stopped
    uint8_t volume;      // the channel's volume, 0..64 (effect C can set up to 255)
    uint8_t pan;         // the channel's panning, 0..255, 128 centre
    uint8_t level;       // the voice's volume after envelope, fade-out and global
                         // volume, 0..127 (127 = all at full); 0 when stopped
};

// One word per channel per block: the record's bytes, stored and loaded whole.
using ChannelRecordWord = uint64_t;

struct ChannelRecordStore {
    bool wanted;                   // set once, before the first start that keeps them
    ChannelRecordWord* words;      // ringBlockCount() x channelTableSize; null: not kept
    std::atomic<int32_t> storedBlock;  // the block whose records were stored last
};

// The record of a channel from it and its voice as they are now.
ChannelRecord channelRecordNow(const Channel* channel);

// Keeps the store's records from the next playStart or renderOfflineStart
// on, for the rest of its life.
void channelRecordsKeep(ChannelRecordStore* store);

// Obtains the records for the ring's blockCount blocks when they are kept;
// true when they are not, or when memory sufficed. The free does nothing
// when there are none.
bool channelRecordsAllocate(ChannelRecordStore* store, int32_t blockCount);
void channelRecordsFree(ChannelRecordStore* store);

// Stores the sequencer's channels as they are after the block was rendered.
void channelRecordsStore(ChannelRecordStore* store, const Sequencer* sequencer, int32_t block);

// The record of a channel in the block being heard, or in the block stored
// last (rendering without a device, no block is heard); zero when there is
// none, for a channel out of range or with no song.
ChannelRecord getChannelRecord(const Engine* engine, int channel);
ChannelRecord getRenderedChannelRecord(const Engine* engine, int channel);
