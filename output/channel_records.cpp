#include "output/channel_records.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "mixer/voice.h"
#include "output/ring.h"
#include "platform/ordered_access.h"
#include "sequencer/channel.h"

namespace {

constexpr int32_t volumeMax = 255;  // channel volume as effect C can leave it
constexpr int32_t panMax = 255;     // volume-column slides leave the channel's pan unclamped
constexpr int32_t levelMax = 127;   // voice volume at full channel, envelope, fade-out and global volume

// One word per channel per block: the record's bytes, stored and loaded whole.
using RecordWord = uint64_t;
static_assert(sizeof(ChannelRecord) <= sizeof(RecordWord));

bool recordsWanted = false;         // set once, before the first start that keeps them
RecordWord* records = nullptr;      // ringBlockCount() x channelTableSize; null: not kept
std::atomic<int32_t> storedBlock{0};  // the block whose records were stored last

RecordWord* blockRecords(int32_t block) {
    return records + static_cast<ptrdiff_t>(block) * channelTableSize;
}

ChannelRecord loadRecord(const Song* song, int32_t block, int channel) {
    if (!song || !records || channel < 0 || channel >= usedChannelCount(song)) return {};
    const RecordWord word = acquireLoad(blockRecords(block)[channel]);
    ChannelRecord record;
    std::memcpy(&record, &word, sizeof record);
    return record;
}

}  // namespace

ChannelRecord channelRecordNow(int channel) {
    const Channel& state = channels[channel];
    ChannelRecord record{};
    record.volume = static_cast<uint8_t>(std::clamp(state.volume, 0, volumeMax));
    record.pan = static_cast<uint8_t>(std::clamp(state.pan, 0, panMax));
    const Voice* voice = state.voice;
    if (!voice || !voice->sample) return record;
    record.note = static_cast<uint8_t>(state.note + 1);
    record.instrument = static_cast<uint8_t>(state.instrument + 1);
    record.level = static_cast<uint8_t>(std::clamp(voice->volume, 0, levelMax));
    return record;
}

void channelRecordsKeep() { recordsWanted = true; }

bool channelRecordsAllocate() {
    if (!recordsWanted) return true;
    const size_t count = static_cast<size_t>(ringBlockCount()) * channelTableSize;
    records = static_cast<RecordWord*>(std::calloc(count, sizeof(RecordWord)));
    return records != nullptr;
}

void channelRecordsFree() {
    std::free(records);
    records = nullptr;
}

void channelRecordsStore(int32_t block, const Song* song) {
    // The flag first: in a program that never asks, this folds away at link time.
    if (!recordsWanted || !records) return;
    RecordWord* words = blockRecords(block);
    const int used = usedChannelCount(song);
    for (int channel = 0; channel < used; ++channel) {
        const ChannelRecord record = channelRecordNow(channel);
        RecordWord word = 0;
        std::memcpy(&word, &record, sizeof record);
        releaseStore<RecordWord>(words[channel], word);
    }
    storedBlock.store(block, std::memory_order_release);
}

ChannelRecord getChannelRecord(const Song* song, int channel) {
    return readShownBlock([&](int32_t block) { return loadRecord(song, block, channel); });
}

ChannelRecord getRenderedChannelRecord(const Song* song, int channel) {
    return loadRecord(song, storedBlock.load(std::memory_order_acquire), channel);
}
