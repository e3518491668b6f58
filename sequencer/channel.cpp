// The lookup of a channel's cell, instrument and sample.
// Every index taken from the song is checked here, so a position or an order
// entry that names nothing gives "no cells" instead of a read outside the song.
#include "sequencer/channel.h"

int32_t orderRowCount(const Song* song, int32_t order) {
    if (order < 0 || order >= song->songLength || order >= orderTableSize) return 0;
    int32_t patternIndex = song->orderTable[order];
    if (song->patterns == nullptr || patternIndex >= song->patternCount) return 0;
    const Pattern& pattern = song->patterns[patternIndex];
    return pattern.cells == nullptr ? 0 : pattern.rows;
}

int usedChannelCount(const Song* song) {
    return song->channelCount < channelTableSize ? song->channelCount : channelTableSize;
}

const Cell* currentRowCells(const Song* song) {
    if (song->row < 0 || song->row >= orderRowCount(song, song->order)) return nullptr;
    const Pattern& pattern = song->patterns[song->orderTable[song->order]];
    return pattern.cells + song->row * song->channelCount;
}

ChannelSelection selectChannelSample(const Song* song, const Channel* channel) {
    if (channel->instrument >= song->instrumentCount) return {&silentInstrument, &silentSample};
    const Instrument* instrument = &song->instruments[channel->instrument];
    // note only ever holds 0..95; the test keeps the keymap read inside the record regardless.
    uint8_t slot = channel->note < keymapNotes ? instrument->keymap[channel->note] : maxSamplesPerInstrument;
    if (slot >= maxSamplesPerInstrument || instrument->samples[slot] == nullptr) {
        return {instrument, &silentSample};
    }
    return {instrument, instrument->samples[slot]};
}
