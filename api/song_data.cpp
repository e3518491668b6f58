// The song-data calls: names, order list, patterns and their cells,
// instruments and samples, read from the loaded Song, whose module fields no
// one writes after loading (a sample's finetune aside: the handle keeps the
// loaded ones); and each channel's state as the position queries see it.
#include <cstring>

#include "api/song_handle.h"
#include "songbox/songbox.h"

namespace {

// Answers queries about a loaded song by checking the handle and indexes, then copying out values
// or returning pointers into the song's own storage. songDataPrepare must run first, because the
// name calls hand out the buffers it trims and the sample call reads the finetunes it saves. The
// pattern, instrument and sample calls share lookups that turn a null handle or a bad index into a
// null pointer, which becomes an error status or an empty name. The song data are read without the
// handle's lock; only the channel state goes through it.
constexpr char noName[] = "";
// The error as an int, to stand beside the numbers it replaces.
constexpr int badArgument = SONGBOX_ERROR_ARGUMENT;

// Cuts a name of the given bytes (its field holds one more, a 0) after its
// last byte that is neither a space nor a NUL.
void trimName(char* name, int bytes) {
    int length = bytes;
    while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\0')) --length;
    // Clears the cut bytes, so the name ends at its last kept byte: with 20 bytes and "lead"
    // followed by 16 spaces, length falls to 4 and 16 bytes are zeroed. A name that fills its
    // field clears nothing and relies on the extra 0 after it.
    std::memset(name + length, 0, static_cast<size_t>(bytes - length));
}

const Pattern* patternAt(const songbox_song* song, int pattern) {
    if (!song || pattern < 0 || pattern >= song->song->patternCount) return nullptr;
    return &song->song->patterns[pattern];
}

// Instruments by their number in the cells, from 1.
const Instrument* instrumentAt(const songbox_song* song, int instrument) {
    if (!song || instrument < 1 || instrument > song->song->instrumentCount) return nullptr;
    return &song->song->instruments[instrument - 1];
}

// Mixed numbering: the instrument counts from 1, the sample from 0 within it. An instrument
// without samples gives null for every sample number.
const Sample* sampleAt(const songbox_song* song, int instrument, int sample) {
    const Instrument* owner = instrumentAt(song, instrument);
    if (!owner || sample < 0 || sample >= owner->sampleCount) return nullptr;
    return owner->samples[sample];
}

uint8_t publicNote(uint8_t note) { return note == keyOffNote ? SONGBOX_NOTE_KEY_OFF : note; }

int publicLoop(uint8_t loopMode) {
    switch (loopMode) {
        case loopForward: return SONGBOX_LOOP_FORWARD;
        case loopPingPong: return SONGBOX_LOOP_PING_PONG;
        // A mode that is neither forward nor ping-pong is reported as no loop.
        default: return SONGBOX_LOOP_NONE;
    }
}

}  // namespace

// handOver calls this before passDurationMs runs the song through the engine, so the finetunes are
// copied before an effect can rewrite them.
void songDataPrepare(songbox_song* handle) {
    channelRecordsKeep(&handle->engine->channelRecords);
    Song* song = handle->song;
    trimName(song->name, moduleNameBytes);
    trimName(song->trackerName, trackerNameBytes);
    for (int i = 0; i < song->instrumentCount; ++i) {
        Instrument& instrument = song->instruments[i];
        trimName(instrument.name, instrumentNameBytes);
        for (int s = 0; s < instrument.sampleCount; ++s) {
            trimName(instrument.samples[s]->name, sampleNameBytes);
            handle->loadedFinetune[i][s] = instrument.samples[s]->finetune;
        }
    }
}

extern "C" {

const char* songbox_name(const songbox_song* song) { return song ? song->song->name : noName; }

const char* songbox_tracker_name(const songbox_song* song) { return song ? song->song->trackerName : noName; }

int songbox_channel_count(const songbox_song* song) {
    return song ? song->song->channelCount : badArgument;
}

int songbox_default_speed(const songbox_song* song) {
    return song ? song->song->defaultSpeed : badArgument;
}

int songbox_default_bpm(const songbox_song* song) { return song ? song->song->defaultBpm : badArgument; }

int songbox_linear_frequencies(const songbox_song* song) {
    if (!song) return SONGBOX_ERROR_ARGUMENT;
    return (song->song->flags & linearFrequencyFlag) != 0;
}

int songbox_song_length(const songbox_song* song) { return song ? song->song->songLength : badArgument; }

int songbox_restart_position(const songbox_song* song) {
    return song ? song->song->restartPosition : badArgument;
}

int songbox_order_pattern(const songbox_song* song, int order) {
    // The bound is the song's length, so table entries past it are refused.
    if (!song || order < 0 || order >= song->song->songLength) return SONGBOX_ERROR_ARGUMENT;
    return song->song->orderTable[order];
}

int songbox_pattern_count(const songbox_song* song) {
    return song ? song->song->patternCount : badArgument;
}

int songbox_pattern_rows(const songbox_song* song, int pattern) {
    const Pattern* found = patternAt(song, pattern);
    return found ? found->rows : badArgument;
}

// The cell is zeroed before the other checks, so a failed call leaves it blank, not stale.
int songbox_pattern_cell(const songbox_song* song, int pattern, int row, int channel, songbox_cell* cell) {
    if (!cell) return SONGBOX_ERROR_ARGUMENT;
    *cell = {};
    const Pattern* found = patternAt(song, pattern);
    if (!found || row < 0 || row >= found->rows) return SONGBOX_ERROR_ARGUMENT;
    // A pattern was found, so song is known not to be null here.
    const int channels = song->song->channelCount;
    if (channel < 0 || channel >= channels) return SONGBOX_ERROR_ARGUMENT;
    // Cells lie row by row: with 8 channels, row 3, channel 2 is cell 3 * 8 + 2 = 26.
    const Cell& stored = found->cells[static_cast<ptrdiff_t>(row) * channels + channel];
    *cell = {publicNote(stored.note), stored.instrument, stored.volume, stored.effect, stored.param};
    return SONGBOX_OK;
}

int songbox_instrument_count(const songbox_song* song) {
    return song ? song->song->instrumentCount : badArgument;
}

// A bad number reads the same as an unnamed instrument; songbox_sample_count tells them apart.
const char* songbox_instrument_name(const songbox_song* song, int instrument) {
    const Instrument* found = instrumentAt(song, instrument);
    return found ? found->name : noName;
}

int songbox_sample_count(const songbox_song* song, int instrument) {
    const Instrument* found = instrumentAt(song, instrument);
    return found ? found->sampleCount : badArgument;
}

const char* songbox_sample_name(const songbox_song* song, int instrument, int sample) {
    const Sample* found = sampleAt(song, instrument, sample);
    return found ? found->name : noName;
}

int songbox_instrument_sample(const songbox_song* song, int instrument, int sample, songbox_sample_info* info) {
    if (!info) return SONGBOX_ERROR_ARGUMENT;
    *info = {};
    const Sample* found = sampleAt(song, instrument, sample);
    if (!found) return SONGBOX_ERROR_ARGUMENT;
    info->length = found->length;
    info->loop_start = found->loopStart;
    info->loop_length = found->loopLength;
    info->loop = publicLoop(found->loopMode);
    info->volume = found->volume;
    // sampleAt has checked both indexes; instrument 1, sample 0 reads entry [0][0].
    info->finetune = song->loadedFinetune[instrument - 1][sample];
    info->relative_note = found->relativeNote;
    info->panning = found->pan;
    return SONGBOX_OK;
}

int songbox_channel_now(const songbox_song* song, int channel, songbox_channel_state* state) {
    if (!state) return SONGBOX_ERROR_ARGUMENT;
    *state = {};
    // This check must come first, as activeChannelRecord takes the handle's lock without testing
    // for null.
    if (!song || channel < 0 || channel >= song->song->channelCount) return SONGBOX_ERROR_ARGUMENT;
    // One copy taken under the lock supplies all the fields. An idle song gives zeros and still
    // returns SONGBOX_OK.
    const ChannelRecord record = activeChannelRecord(song, channel);
    *state = {record.note, record.instrument, record.volume, record.pan, record.level};
    return SONGBOX_OK;
}

}  // extern "C"
