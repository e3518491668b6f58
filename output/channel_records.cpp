/*
 * Turns the state of each used channel after a block into a small record, packs it into one word
 * and files it under that block's number. channelRecordsStore writes the words and then publishes
 * the block; the queries pick the shown or the last stored block and unpack its word.
 * channelRecordsKeep has to come before channelRecordsAllocate, or no array is obtained and the
 * queries return zeros.
 */
#include "output/channel_records.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/engine.h"
#include "output/ring.h"
#include "platform/ordered_access.h"

namespace {

constexpr int32_t volumeMax = 255;  // channel volume as effect C can leave it
constexpr int32_t panMax = 255;     // volume-column slides leave the channel's pan unclamped
constexpr int32_t levelMax = 127;   // voice volume at full channel, envelope, fade-out and global volume

// The record must fit in one word, since a single atomic store or load of that word is what keeps
// it from tearing.
static_assert(sizeof(ChannelRecord) <= sizeof(ChannelRecordWord));

ChannelRecordWord* blockRecords(const ChannelRecordStore& store, int32_t block) {
    return store.words + static_cast<ptrdiff_t>(block) * channelTableSize;
}

ChannelRecord loadRecord(const Engine* engine, int32_t block, int channel) {
    const Song* song = engine->sequencer.song;
    const ChannelRecordStore& store = engine->channelRecords;
    if (!song || !store.words || channel < 0 || channel >= usedChannelCount(song)) return {};
    const ChannelRecordWord word = acquireLoad(blockRecords(store, block)[channel]);
    ChannelRecord record;
    std::memcpy(&record, &word, sizeof record);
    return record;
}

}  // namespace

ChannelRecord channelRecordNow(const Channel* channel) {
    ChannelRecord record{};
    record.volume = static_cast<uint8_t>(std::clamp(channel->volume, 0, volumeMax));
    record.pan = static_cast<uint8_t>(std::clamp(channel->pan, 0, panMax));
    const Voice* voice = channel->voice;
    if (!voice || !voice->sample) return record;
    // The channel counts notes and instruments from 0, the record from 1: note 48 is reported as
    // 49, which leaves 0 to mean a stopped voice.
    record.note = static_cast<uint8_t>(channel->note + 1);
    record.instrument = static_cast<uint8_t>(channel->instrument + 1);
    record.level = static_cast<uint8_t>(std::clamp(voice->volume, 0, levelMax));
    return record;
}

void channelRecordsKeep(ChannelRecordStore* store) { store->wanted = true; }

bool channelRecordsAllocate(ChannelRecordStore* store, int32_t blockCount) {
    if (!store->wanted) return true;
    const size_t count = static_cast<size_t>(blockCount) * channelTableSize;
    store->words = static_cast<ChannelRecordWord*>(std::calloc(count, sizeof(ChannelRecordWord)));
    return store->words != nullptr;
}

void channelRecordsFree(ChannelRecordStore* store) {
    std::free(store->words);
    store->words = nullptr;
}

void channelRecordsStore(ChannelRecordStore* store, const Sequencer* sequencer, int32_t block) {
    // The flag first: a program that never asks skips it all.
    if (!store->wanted || !store->words) return;
    ChannelRecordWord* words = blockRecords(*store, block);
    const int used = usedChannelCount(sequencer->song);
    for (int channel = 0; channel < used; ++channel) {
        const ChannelRecord record = channelRecordNow(&sequencer->channels[channel]);
        // The record fills only part of the word, so zeroing it first gives the remaining bytes a
        // defined value.
        ChannelRecordWord word = 0;
        std::memcpy(&word, &record, sizeof record);
        releaseStore<ChannelRecordWord>(words[channel], word);
    }
    // Released after the words, so a reader that acquires this number also sees the records stored
    // for that block.
    store->storedBlock.store(block, std::memory_order_release);
}

ChannelRecord getChannelRecord(const Engine* engine, int channel) {
    return readShownBlock(engine->ring.shownBlock, [&](int32_t block) { return loadRecord(engine, block, channel); });
}

ChannelRecord getRenderedChannelRecord(const Engine* engine, int channel) {
    return loadRecord(engine, engine->channelRecords.storedBlock.load(std::memory_order_acquire), channel);
}
