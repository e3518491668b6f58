// The public calls over the replay core. A handle owns one loaded Song and
// the engine it plays or renders on, so songs never share anything but the
// process-wide choices (mixing kernel, device): any number may play or
// render at once.
//
// Threading contract. A handle's lock orders the playing-position queries
// with the start and stop of its song: playStart, playStop, songFree and
// those queries run only under it, and the handle's mode is stored only
// under it. songbox_render loads its handle's mode without the lock: the
// rule that calls changing one song do not overlap orders it with the start
// and stop of that song. The queries load the mode (acquire) to tell
// rendering, whose position the render cursor keeps in atomics, from
// playing, which they ask the engine for under the lock.
#include "songbox/songbox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <new>

#include "api/song_handle.h"
#include "mixer/channel_gain.h"
#include "mixer/mix_rate.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "module/stream.h"
#include "output/channel_controls.h"
#include "output/gain.h"
#include "output/offline.h"
#include "output/play.h"
#include "output/render_cursor.h"
#include "output/latency.h"
#include "platform/lock.h"

static_assert(SONGBOX_LATENCY_MIN == minLatencyMs && SONGBOX_LATENCY_MAX == maxLatencyMs &&
              SONGBOX_LATENCY_DEFAULT == defaultLatencyMs);
static_assert(SONGBOX_VOLUME_MAX * gainUnit == maxGain);

namespace {

constexpr int64_t millisecondsPerSecond = 1000;
constexpr float pcm16Scale = 1.0f / 32768.0f;  // full scale of a 16-bit sample
constexpr int32_t floatChunkFrames = 256;      // frames converted per step of songbox_render_float
// A pass that never comes back to an order it played is measured this far, in seconds.
constexpr int64_t durationCapSeconds = seekRowCapSeconds;

// ---- loading: the caller's stream functions, and the status of a failure ----

struct CallerStream {
    const songbox_stream* functions;
    void* user;
};

CallerStream* asCaller(void* handle) { return static_cast<CallerStream*>(handle); }

// A caller's stream is open already and stays the caller's: the load is
// handed an open one, never a name to open.
void* callerOpen(const char*) { return nullptr; }
void callerClose(void*) {}
int32_t callerRead(void* buffer, int32_t size, void* handle) {
    const CallerStream* stream = asCaller(handle);
    const int32_t got = stream->functions->read(stream->user, buffer, size);
    return std::clamp(got, 0, std::max(size, 0));
}
void callerSeek(void* handle, int32_t offset, int32_t origin) {
    const CallerStream* stream = asCaller(handle);
    stream->functions->seek(stream->user, offset, origin);
}
int32_t callerTell(void* handle) {
    const CallerStream* stream = asCaller(handle);
    return stream->functions->tell(stream->user);
}

constexpr StreamCallbacks callerFunctions = {callerOpen, callerClose, callerRead, callerSeek, callerTell};

// The status for each cause, with errno set for the ones that have it.
int loadStatus(const SongLoadFailure& failure) {
    switch (failure.problem) {
        case SongLoadProblem::none: return SONGBOX_OK;
        case SongLoadProblem::cannotOpen:
        case SongLoadProblem::cannotRead:
            if (failure.systemError != 0) errno = failure.systemError;
            return SONGBOX_ERROR_OPEN;
        case SongLoadProblem::notXm: return SONGBOX_ERROR_FORMAT;
        case SongLoadProblem::beyondLimits: return SONGBOX_ERROR_LIMIT;
        case SongLoadProblem::outOfMemory: return SONGBOX_ERROR_MEMORY;
    }
    return SONGBOX_ERROR_FORMAT;
}

// One pass through the song at the default rate, in milliseconds as the
// position queries count them, run on the engine before anything plays on it.
int32_t passDurationMs(Engine* engine, const Song* song) {
    mixRateSet(&engine->sequencer.mixer, SONGBOX_SAMPLE_RATE);
    const int64_t frames = sequenceOfflinePassFrames(engine, song, durationCapSeconds * SONGBOX_SAMPLE_RATE);
    return static_cast<int32_t>(frames * millisecondsPerSecond / SONGBOX_SAMPLE_RATE);
}

void releaseHandle(songbox_song* handle) {
    lockDestroy(handle->lock);
    delete handle->engine;
    delete handle;
}

// Gives the loaded song (or the failure's status) to the caller as a handle,
// with an engine of its own.
int handOver(Song* loaded, const SongLoadFailure& failure, songbox_song** song) {
    if (!loaded) return loadStatus(failure);
    auto* handle = new (std::nothrow) songbox_song{};
    if (handle) {
        handle->engine = new (std::nothrow) Engine{};
        handle->lock = lockCreate();
    }
    if (!handle || !handle->engine || !handle->lock) {
        if (handle) releaseHandle(handle);
        songRelease(loaded);
        return SONGBOX_ERROR_MEMORY;
    }
    engineInit(handle->engine);
    handle->song = loaded;
    handle->repeatCount = -1;
    songDataPrepare(handle);
    handle->durationMs = passDurationMs(handle->engine, loaded);
    *song = handle;
    return SONGBOX_OK;
}

// ---- starting and stopping, under the song's lock ------------------------------

bool isActive(const songbox_song* song) { return song->mode.load(std::memory_order_relaxed) != Mode::idle; }

void stopLocked(songbox_song* song) {
    song->paused = false;
    if (!isActive(song)) return;
    playStop(song->engine);
    renderCursorClear(&song->engine->cursor);
    song->mode.store(Mode::idle, std::memory_order_release);
}

// The passes the engine plays for a repeat count.
int32_t passesFor(int32_t repeatCount) { return repeatCount < 0 ? 0 : repeatCount + 1; }

// The song at its start for a play or render: its repeat count applies.
void prepareStart(songbox_song* song, int32_t rate) {
    stopLocked(song);
    mixRateSet(&song->engine->sequencer.mixer, rate);
    song->song->passesToPlay = passesFor(song->repeatCount);
}

int seekStatus(songbox_song* song, SeekOutcome outcome) {
    switch (outcome) {
        case SeekOutcome::done: return SONGBOX_OK;
        case SeekOutcome::unreached: return SONGBOX_ERROR_UNREACHED;
        case SeekOutcome::noDevice: break;
        case SeekOutcome::outOfMemory: break;
    }
    // A play that did not start again leaves nothing playing.
    stopLocked(song);
    return outcome == SeekOutcome::noDevice ? SONGBOX_ERROR_DEVICE : SONGBOX_ERROR_MEMORY;
}

// A channel of the song's, 0..songbox_channel_count - 1.
bool isSongChannel(const songbox_song* song, int channel) {
    return song && channel >= 0 && channel < song->song->channelCount;
}

bool isRendering(const songbox_song* song) { return song->mode.load(std::memory_order_acquire) == Mode::rendering; }

// A position query: from the render cursor while rendering, from the block
// being heard (under the lock) while playing, 0 when not active.
template <typename FromRender, typename FromPlay>
int32_t positionQuery(const songbox_song* song, FromRender fromRender, FromPlay fromPlay) {
    if (isRendering(song)) return fromRender(renderCursorPosition(&song->engine->cursor));
    const LockHeld held(song->lock);
    return isActive(song) ? fromPlay(song->engine) : 0;
}

// A seek while playing starts the device again, playing: a paused song is
// paused again at once.
int seekPlayingStatus(songbox_song* song, SeekOutcome outcome) {
    const int status = seekStatus(song, outcome);
    if (song->paused && isActive(song)) playPause(song->engine, true);
    return status;
}

}  // namespace

ChannelRecord activeChannelRecord(const songbox_song* song, int channel) {
    const LockHeld held(song->lock);
    switch (song->mode.load(std::memory_order_relaxed)) {
        case Mode::rendering: return getRenderedChannelRecord(song->engine, channel);
        case Mode::playing: return getChannelRecord(song->engine, channel);
        case Mode::idle: break;
    }
    return {};
}

extern "C" {

const char* songbox_status_text(int status) {
    switch (status) {
        case SONGBOX_OK: return "no error";
        case SONGBOX_ERROR_ARGUMENT: return "invalid argument";
        case SONGBOX_ERROR_OPEN: return "cannot open or read the file";
        case SONGBOX_ERROR_FORMAT: return "not an XM module";
        case SONGBOX_ERROR_MEMORY: return "out of memory";
        case SONGBOX_ERROR_DEVICE: return "the sound device does not open";
        case SONGBOX_ERROR_NOT_RENDERING: return "the song is not rendering";
        case SONGBOX_ERROR_LIMIT: return "an XM module beyond a limit";
        case SONGBOX_ERROR_NOT_ACTIVE: return "the song is neither playing nor rendering";
        case SONGBOX_ERROR_UNREACHED: return "the song does not reach that position";
        case SONGBOX_ERROR_NOT_PLAYING: return "the song is not playing on the device";
        default: return "unknown status";
    }
}

const char* songbox_version(void) { return SONGBOX_VERSION; }

int songbox_load_stream(const songbox_stream* stream, void* user, songbox_song** song) {
    if (!song) return SONGBOX_ERROR_ARGUMENT;
    *song = nullptr;
    if (!stream || !stream->read || !stream->seek || !stream->tell) return SONGBOX_ERROR_ARGUMENT;
    CallerStream caller{stream, user};
    StreamFile file{&caller, &callerFunctions};
    SongLoadFailure failure{};
    Song* loaded = songLoadFrom(&file, nullptr, &failure);
    return handOver(loaded, failure, song);
}

int songbox_load_memory(const void* data, size_t size, songbox_song** song) {
    if (!song) return SONGBOX_ERROR_ARGUMENT;
    *song = nullptr;
    if (!data && size > 0) return SONGBOX_ERROR_ARGUMENT;
    SongLoadFailure failure{};
    Song* loaded = songLoadBytes(static_cast<const uint8_t*>(data), size, nullptr, &failure);
    return handOver(loaded, failure, song);
}

int songbox_load_file(const char* path, songbox_song** song) {
    if (!song) return SONGBOX_ERROR_ARGUMENT;
    *song = nullptr;
    if (!path) return SONGBOX_ERROR_ARGUMENT;
    SongLoadFailure failure{};
    Song* loaded = songLoadFile(path, nullptr, &failure);
    return handOver(loaded, failure, song);
}

void songbox_free(songbox_song* song) {
    if (!song) return;
    {
        const LockHeld held(song->lock);
        songFree(song->engine, song->song);  // waits for the render thread and stops output
        song->song = nullptr;
        song->mode.store(Mode::idle, std::memory_order_release);
    }
    releaseHandle(song);
}

int songbox_play(songbox_song* song) { return songbox_play_rate(song, SONGBOX_SAMPLE_RATE); }

int songbox_play_rate(songbox_song* song, int32_t rate) {
    return songbox_play_latency(song, rate, SONGBOX_LATENCY_DEFAULT);
}

int songbox_play_latency(songbox_song* song, int32_t rate, int32_t latency_ms) {
    if (!song || !mixRateValid(rate) || !latencyValid(latency_ms)) return SONGBOX_ERROR_ARGUMENT;
    const LockHeld held(song->lock);
    prepareStart(song, rate);
    song->engine->ring.latencyMs = latency_ms;
    if (!playStart(song->engine, song->song)) {
        const bool noDevice = playStartFailureKind(song->engine) == PlayStartFailure::noDevice;
        playStop(song->engine);  // without a device playStart keeps the song as current
        return noDevice ? SONGBOX_ERROR_DEVICE : SONGBOX_ERROR_MEMORY;
    }
    song->deviceAtPlay = playDeviceStatus(&song->engine->deviceWatch);
    song->mode.store(Mode::playing, std::memory_order_release);
    return SONGBOX_OK;
}

void songbox_stop(songbox_song* song) {
    if (!song) return;
    const LockHeld held(song->lock);
    stopLocked(song);
}

int songbox_render_start(songbox_song* song) { return songbox_render_start_rate(song, SONGBOX_SAMPLE_RATE); }

int songbox_render_start_rate(songbox_song* song, int32_t rate) {
    if (!song || !mixRateValid(rate)) return SONGBOX_ERROR_ARGUMENT;
    const LockHeld held(song->lock);
    prepareStart(song, rate);
    if (!renderCursorStart(song->engine, song->song)) return SONGBOX_ERROR_MEMORY;
    song->mode.store(Mode::rendering, std::memory_order_release);
    return SONGBOX_OK;
}

int32_t songbox_render(songbox_song* song, int16_t* buffer, int32_t frames) {
    if (!song || (!buffer && frames > 0) || frames < 0) return SONGBOX_ERROR_ARGUMENT;
    if (song->mode.load(std::memory_order_relaxed) != Mode::rendering) return SONGBOX_ERROR_NOT_RENDERING;
    return renderCursorTake(song->engine, buffer, frames);
}

int32_t songbox_render_float(songbox_song* song, float* buffer, int32_t frames) {
    if (!song || (!buffer && frames > 0) || frames < 0) return SONGBOX_ERROR_ARGUMENT;
    int16_t chunk[floatChunkFrames * SONGBOX_CHANNELS];
    int32_t done = 0;
    while (done < frames) {
        const int32_t count = songbox_render(song, chunk, std::min(floatChunkFrames, frames - done));
        if (count < 0) return count;
        float* to = buffer + static_cast<ptrdiff_t>(done) * SONGBOX_CHANNELS;
        for (int32_t i = 0; i < count * SONGBOX_CHANNELS; ++i) to[i] = static_cast<float>(chunk[i]) * pcm16Scale;
        done += count;
        if (count == 0) break;  // the song has ended
    }
    return done;
}

int songbox_order(const songbox_song* song) {
    if (!song) return 0;
    return positionQuery(song, [](const RenderPosition& at) { return at.order; }, getOrder);
}

int songbox_row(const songbox_song* song) {
    if (!song) return 0;
    return positionQuery(song, [](const RenderPosition& at) { return at.row; }, getRow);
}

int32_t songbox_time_ms(const songbox_song* song) {
    if (!song) return 0;
    return positionQuery(song, [](const RenderPosition& at) { return at.timeMs; }, getTimeMs);
}

int songbox_speed(const songbox_song* song) {
    if (!song) return SONGBOX_ERROR_ARGUMENT;
    return positionQuery(song, [](const RenderPosition& at) { return at.speed; }, getSpeed);
}

int songbox_tempo(const songbox_song* song) {
    if (!song) return SONGBOX_ERROR_ARGUMENT;
    return positionQuery(song, [](const RenderPosition& at) { return at.bpm; }, getBpm);
}

int songbox_loop_count(const songbox_song* song) {
    if (!song) return SONGBOX_ERROR_ARGUMENT;
    return positionQuery(song, [](const RenderPosition& at) { return at.loops; }, getLoops);
}

int32_t songbox_duration_ms(const songbox_song* song) { return song ? song->durationMs : SONGBOX_ERROR_ARGUMENT; }

int songbox_pause(songbox_song* song, int paused) {
    if (!song) return SONGBOX_ERROR_ARGUMENT;
    const LockHeld held(song->lock);
    if (song->mode.load(std::memory_order_relaxed) != Mode::playing) return SONGBOX_ERROR_NOT_PLAYING;
    if (!playPause(song->engine, paused != 0)) return SONGBOX_ERROR_DEVICE;
    song->paused = paused != 0;
    return SONGBOX_OK;
}

int songbox_device(const songbox_song* song, songbox_device_info* info) {
    if (!song || !info) return SONGBOX_ERROR_ARGUMENT;
    *info = songbox_device_info{};
    const LockHeld held(song->lock);
    if (song->mode.load(std::memory_order_relaxed) != Mode::playing) return SONGBOX_OK;
    // The engine counts for its life; the play's are what came after its start.
    const OutputDeviceStatus now = playDeviceStatus(&song->engine->deviceWatch);
    const OutputDeviceStatus& before = song->deviceAtPlay;
    info->losses = now.losses - before.losses;
    info->dropouts = now.dropouts - before.dropouts;
    info->dropout_ms = now.dropoutMs - before.dropoutMs;
    const bool lost = now.returns < now.losses;
    info->state = lost ? SONGBOX_DEVICE_LOST : SONGBOX_DEVICE_PLAYING;
    info->lost_reason = lost ? now.lostReason : nullptr;
    return SONGBOX_OK;
}

int songbox_set_volume(songbox_song* song, double volume) {
    if (!song || !(volume >= 0.0 && volume <= SONGBOX_VOLUME_MAX)) return SONGBOX_ERROR_ARGUMENT;
    gainSetWanted(&song->engine->gain, static_cast<int32_t>(volume * gainUnit));
    return SONGBOX_OK;
}

double songbox_volume(const songbox_song* song) {
    if (!song) return 0.0;
    return static_cast<double>(gainWanted(&song->engine->gain)) / gainUnit;
}

int songbox_set_channel_mute(songbox_song* song, int channel, int muted) {
    if (!isSongChannel(song, channel)) return SONGBOX_ERROR_ARGUMENT;
    channelControlsMute(&song->engine->channelControls, channel, muted != 0);
    return SONGBOX_OK;
}

int songbox_set_channel_volume(songbox_song* song, int channel, double volume) {
    if (!isSongChannel(song, channel) || !(volume >= 0.0 && volume <= 1.0)) return SONGBOX_ERROR_ARGUMENT;
    const auto gain = static_cast<int32_t>(std::lround(volume * channelGainUnit));
    channelControlsSetVolume(&song->engine->channelControls, channel, gain);
    return SONGBOX_OK;
}

int songbox_channel_muted(const songbox_song* song, int channel) {
    if (!isSongChannel(song, channel)) return SONGBOX_ERROR_ARGUMENT;
    return channelControlsMuted(&song->engine->channelControls, channel) ? 1 : 0;
}

double songbox_channel_volume(const songbox_song* song, int channel) {
    if (!isSongChannel(song, channel)) return SONGBOX_ERROR_ARGUMENT;
    return static_cast<double>(channelControlsVolume(&song->engine->channelControls, channel)) / channelGainUnit;
}

int songbox_set_repeat_count(songbox_song* song, int32_t count) {
    if (!song || count < -1) return SONGBOX_ERROR_ARGUMENT;
    song->repeatCount = count;
    return SONGBOX_OK;
}

int songbox_ended(const songbox_song* song) {
    if (!song) return 0;
    if (isRendering(song)) return renderCursorPosition(&song->engine->cursor).ended ? 1 : 0;
    const LockHeld held(song->lock);
    return isActive(song) && getEnded(song->engine) ? 1 : 0;
}

int songbox_seek(songbox_song* song, int order, int row) {
    if (!song || order < 0 || order >= orderTableSize || row < 0 || row >= orderTableSize)
        return SONGBOX_ERROR_ARGUMENT;
    const LockHeld held(song->lock);
    if (!isActive(song)) return SONGBOX_ERROR_NOT_ACTIVE;
    song->song->passesToPlay = passesFor(song->repeatCount);
    if (isRendering(song)) return seekStatus(song, seekRenderingToRow(song->engine, order, row));
    return seekPlayingStatus(song, seekPlayingToRow(song->engine, order, row));
}

int songbox_seek_ms(songbox_song* song, int32_t ms) {
    if (!song || ms < 0) return SONGBOX_ERROR_ARGUMENT;
    const LockHeld held(song->lock);
    if (!isActive(song)) return SONGBOX_ERROR_NOT_ACTIVE;
    song->song->passesToPlay = passesFor(song->repeatCount);
    const int64_t frame = static_cast<int64_t>(ms) * song->engine->sequencer.mixer.mixRate / millisecondsPerSecond;
    if (isRendering(song)) return seekStatus(song, seekRendering(song->engine, frame));
    return seekPlayingStatus(song, seekPlaying(song->engine, frame));
}

}  // extern "C"
