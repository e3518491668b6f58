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

static_assert(sizeof(ChannelRecord) <= sizeof(ChannelRecordWord));

ChannelRecordWord* blockRecords(const Engine* engine, int32_t block) {
    return engine->channelRecords.words + static_cast<ptrdiff_t>(block) * channelTableSize;
}

ChannelRecord loadRecord(const Engine* engine, int32_t block, int channel) {
    const Song* song = engine->song;
    if (!song || !engine->channelRecords.words || channel < 0 || channel >= usedChannelCount(song)) return {};
    const ChannelRecordWord word = acquireLoad(blockRecords(engine, block)[channel]);
    ChannelRecord record;
    std::memcpy(&record, &word, sizeof record);
    return record;
}

}  // namespace

ChannelRecord channelRecordNow(const Engine* engine, int channel) {
    const Channel& state = engine->channels[channel];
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

void channelRecordsKeep(Engine* engine) { engine->channelRecords.wanted = true; }

bool channelRecordsAllocate(Engine* engine) {
    ChannelRecordStore& store = engine->channelRecords;
    if (!store.wanted) return true;
    const size_t count = static_cast<size_t>(ringBlockCount(engine)) * channelTableSize;
    store.words = static_cast<ChannelRecordWord*>(std::calloc(count, sizeof(ChannelRecordWord)));
    return store.words != nullptr;
}

void channelRecordsFree(Engine* engine) {
    std::free(engine->channelRecords.words);
    engine->channelRecords.words = nullptr;
}

void channelRecordsStore(Engine* engine, int32_t block) {
    ChannelRecordStore& store = engine->channelRecords;
    // The flag first: a program that never asks skips it all.
    if (!store.wanted || !store.words) return;
    ChannelRecordWord* words = blockRecords(engine, block);
    const int used = usedChannelCount(engine->song);
    for (int channel = 0; channel < used; ++channel) {
        const ChannelRecord record = channelRecordNow(engine, channel);
        ChannelRecordWord word = 0;
        std::memcpy(&word, &record, sizeof record);
        releaseStore<ChannelRecordWord>(words[channel], word);
    }
    store.storedBlock.store(block, std::memory_order_release);
}

ChannelRecord getChannelRecord(const Engine* engine, int channel) {
    return readShownBlock(engine->shownBlock, [&](int32_t block) { return loadRecord(engine, block, channel); });
}

ChannelRecord getRenderedChannelRecord(const Engine* engine, int channel) {
    return loadRecord(engine, engine->channelRecords.storedBlock.load(std::memory_order_acquire), channel);
}
