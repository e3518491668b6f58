// The public calls over the replay core. A handle owns one loaded Song; the
// engine under it (channels, voices, ring, device) is one per process, so
// one handle at a time may be active, and the engine lock below decides which.
//
// Threading contract. The engine lock guards activeSong; the core's playStart,
// playStop, songFree and the playing-position queries run only under it, and
// a handle's mode is stored only under it. songbox_render loads its handle's
// mode without the lock: the rule that calls changing one song do not overlap
// orders it with the start and stop of that song. The queries load the mode
// (acquire) to tell rendering, whose position songbox_render keeps in atomics
// (the time stored last, with release), from playing, which they ask the core
// for under the lock.
#include "songbox/songbox.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>

#include "api/song_handle.h"
#include "module/loader.h"
#include "module/stream.h"
#include "mixer/mix_rate.h"
#include "output/offline.h"
#include "output/play.h"
#include "output/settings.h"
#include "platform/lock.h"

namespace {

constexpr int64_t millisecondsPerSecond = 1000;
constexpr float pcm16Scale = 1.0f / 32768.0f;  // full scale of a 16-bit sample
constexpr int32_t floatChunkFrames = 256;      // frames converted per step of songbox_render_float
// How far into a song a seek to a row looks for it, in seconds of the song.
constexpr int64_t rowSearchCapSeconds = 30 * 60;

// Made on first use, by one thread however many call at once, and kept for
// the life of the process.
PlatformLock* engineLock() {
    static PlatformLock* const lock = lockCreate();
    return lock;
}

songbox_song* activeSong = nullptr;  // under the engine lock

// ---- loading: the caller's stream functions, and the status of a failure ----

struct CallerStream {
    const songbox_stream* functions;
    void* user;
};

CallerStream* asCaller(void* handle) { return static_cast<CallerStream*>(handle); }

// A caller's stream is open already and stays the caller's: loads hand the
// core an open one, never a name to open.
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

// The core's playStart wants stream functions registered; these are, once,
// before the first song is handed over: from then on the registration is only
// read, so loads on several threads do not race on it.
void registerCallerStream() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        setStreamCallbacks(callerOpen, callerClose, callerRead, callerSeek, callerTell);
    });
}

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

// Gives the loaded song (or the failure's status) to the caller as a handle.
int handOver(Song* loaded, const SongLoadFailure& failure, songbox_song** song) {
    if (!loaded) return loadStatus(failure);
    registerCallerStream();
    auto* handle = new (std::nothrow) songbox_song{};
    if (!handle) {
        songRelease(loaded);
        return SONGBOX_ERROR_MEMORY;
    }
    handle->song = loaded;
    handle->repeatCount = -1;
    songDataPrepare(handle);
    *song = handle;
    return SONGBOX_OK;
}

// ---- starting and stopping, under the engine lock -----------------------------

// Leaves the engine idle, whoever had it.
void stopActiveLocked() {
    if (!activeSong) return;
    playStop(activeSong->song);
    activeSong->mode.store(Mode::idle, std::memory_order_release);
    activeSong->block = nullptr;
    activeSong = nullptr;
}

// Stops the engine for the song to start: OK when no song is active or this
// one is, BUSY when another is.
int claimEngineLocked(songbox_song* song) {
    if (activeSong && activeSong != song) return SONGBOX_ERROR_BUSY;
    stopActiveLocked();
    return SONGBOX_OK;
}

// Takes the next frames of the offline performance, count at most what the
// current block has left (a new block is rendered when it has none); none
// once the song has ended.
const int16_t* takeRenderedFrames(songbox_song* song, int32_t* count) {
    if (!song->block || song->blockUsed == blockFrames) {
        song->block = renderOfflineBlock(&song->blockSongFrames);
        song->blockUsed = 0;
    }
    *count = std::min(*count, song->blockSongFrames - song->blockUsed);
    const int16_t* frames = song->block + static_cast<ptrdiff_t>(song->blockUsed) * SONGBOX_CHANNELS;
    song->blockUsed += *count;
    return frames;
}

void publishRenderPosition(songbox_song* song) {
    song->renderOrder.store(song->song->order, std::memory_order_relaxed);
    song->renderRow.store(song->song->row, std::memory_order_relaxed);
    const bool ended = song->song->ended && song->blockUsed == song->blockSongFrames;
    song->renderEnded.store(ended, std::memory_order_relaxed);
    const auto timeMs = song->renderedFrames * millisecondsPerSecond / mixRate;
    song->renderTimeMs.store(static_cast<int32_t>(timeMs), std::memory_order_release);
}

// The passes the core plays for a repeat count.
int32_t passesFor(int32_t repeatCount) { return repeatCount < 0 ? 0 : repeatCount + 1; }

// The offline renderer's state after a seek: the caller has frames of the
// block from the landing's offset on.
void landRendering(songbox_song* song, const int16_t* block, const RenderOfflineLanding& landing) {
    song->block = block;
    song->blockSongFrames = landing.songFrames;
    song->blockUsed = std::min(landing.offset, landing.songFrames);
    song->renderedFrames = song->song->renderedFrames - (landing.songFrames - song->blockUsed);
    publishRenderPosition(song);
}

// Starts the active song playing again from its frame frame.
int seekPlayingLocked(songbox_song* song, int64_t frame) {
    if (playStartAt(song->song, frame)) return SONGBOX_OK;
    const bool noDevice = playStartFailureKind() == PlayStartFailure::noDevice;
    stopActiveLocked();
    return noDevice ? SONGBOX_ERROR_DEVICE : SONGBOX_ERROR_MEMORY;
}

// The active song's frame that is being heard or was given last.
int64_t currentFrameLocked(const songbox_song* song) {
    if (song->mode.load(std::memory_order_relaxed) == Mode::rendering) return song->renderedFrames;
    return static_cast<int64_t>(getTimeMs(song->song)) * mixRate / millisecondsPerSecond;
}

// Moves the active song to its frame frame; a playing song must be stopped.
int seekLocked(songbox_song* song, int64_t frame) {
    song->song->passesToPlay = passesFor(song->repeatCount);
    if (song->mode.load(std::memory_order_relaxed) == Mode::playing) return seekPlayingLocked(song, frame);
    RenderOfflineLanding landing{};
    const int16_t* block = renderOfflineSeekFrame(song->song, frame, &landing);
    landRendering(song, block, landing);
    return SONGBOX_OK;
}

// The song at its start for a play or render: its repeat count applies.
void prepareStart(songbox_song* song, int32_t rate) {
    mixRateSet(rate);
    song->song->passesToPlay = passesFor(song->repeatCount);
}

}  // namespace

ChannelRecord activeChannelRecord(const songbox_song* song, int channel) {
    const LockHeld held(engineLock());
    if (activeSong != song) return {};
    if (song->mode.load(std::memory_order_relaxed) == Mode::rendering) return getRenderedChannelRecord(song->song, channel);
    return getChannelRecord(song->song, channel);
}

extern "C" {

const char* songbox_status_text(int status) {
    switch (status) {
        case SONGBOX_OK: return "no error";
        case SONGBOX_ERROR_ARGUMENT: return "invalid argument";
        case SONGBOX_ERROR_OPEN: return "cannot open or read the file";
        case SONGBOX_ERROR_FORMAT: return "not an XM module";
        case SONGBOX_ERROR_MEMORY: return "out of memory";
        case SONGBOX_ERROR_BUSY: return "another song is playing or rendering";
        case SONGBOX_ERROR_DEVICE: return "the sound device does not open";
        case SONGBOX_ERROR_NOT_RENDERING: return "the song is not rendering";
        case SONGBOX_ERROR_LIMIT: return "an XM module beyond a limit";
        case SONGBOX_ERROR_NOT_ACTIVE: return "the song is neither playing nor rendering";
        case SONGBOX_ERROR_UNREACHED: return "the song does not reach that position";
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
        const LockHeld held(engineLock());
        if (activeSong == song) {
            songFree(song->song);  // waits for the render thread and stops output
            song->song = nullptr;
            song->mode.store(Mode::idle, std::memory_order_release);
            activeSong = nullptr;
        }
    }
    songRelease(song->song);
    delete song;
}

int songbox_play(songbox_song* song) { return songbox_play_rate(song, SONGBOX_SAMPLE_RATE); }

int songbox_play_rate(songbox_song* song, int32_t rate) {
    if (!song || !mixRateValid(rate)) return SONGBOX_ERROR_ARGUMENT;
    const LockHeld held(engineLock());
    if (int status = claimEngineLocked(song); status != SONGBOX_OK) return status;
    prepareStart(song, rate);
    if (!playStart(song->song)) {
        const bool noDevice = playStartFailureKind() == PlayStartFailure::noDevice;
        playStop(song->song);  // without a device playStart keeps the song as current
        return noDevice ? SONGBOX_ERROR_DEVICE : SONGBOX_ERROR_MEMORY;
    }
    song->deviceAtPlay = playDeviceStatus();
    song->mode.store(Mode::playing, std::memory_order_release);
    activeSong = song;
    return SONGBOX_OK;
}

void songbox_stop(songbox_song* song) {
    if (!song) return;
    const LockHeld held(engineLock());
    if (activeSong == song) stopActiveLocked();
}

int songbox_render_start(songbox_song* song) { return songbox_render_start_rate(song, SONGBOX_SAMPLE_RATE); }

int songbox_render_start_rate(songbox_song* song, int32_t rate) {
    if (!song || !mixRateValid(rate)) return SONGBOX_ERROR_ARGUMENT;
    const LockHeld held(engineLock());
    if (int status = claimEngineLocked(song); status != SONGBOX_OK) return status;
    prepareStart(song, rate);
    if (!renderOfflineStart(song->song)) return SONGBOX_ERROR_MEMORY;
    song->mode.store(Mode::rendering, std::memory_order_release);
    song->block = nullptr;
    song->blockSongFrames = 0;
    song->blockUsed = 0;
    song->renderedFrames = 0;
    publishRenderPosition(song);
    activeSong = song;
    return SONGBOX_OK;
}

int32_t songbox_render(songbox_song* song, int16_t* buffer, int32_t frames) {
    if (!song || (!buffer && frames > 0) || frames < 0) return SONGBOX_ERROR_ARGUMENT;
    if (song->mode.load(std::memory_order_relaxed) != Mode::rendering) return SONGBOX_ERROR_NOT_RENDERING;
    int32_t done = 0;
    while (done < frames) {
        int32_t count = frames - done;
        const int16_t* source = takeRenderedFrames(song, &count);
        if (count == 0) break;  // the song has ended
        std::memcpy(buffer + static_cast<ptrdiff_t>(done) * SONGBOX_CHANNELS, source,
                    static_cast<size_t>(count) * SONGBOX_CHANNELS * sizeof(int16_t));
        done += count;
    }
    song->renderedFrames += done;
    publishRenderPosition(song);
    return done;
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
    if (song->mode.load(std::memory_order_acquire) == Mode::rendering) return song->renderOrder.load(std::memory_order_acquire);
    const LockHeld held(engineLock());
    return activeSong == song ? getOrder(song->song) : 0;
}

int songbox_row(const songbox_song* song) {
    if (!song) return 0;
    if (song->mode.load(std::memory_order_acquire) == Mode::rendering) return song->renderRow.load(std::memory_order_acquire);
    const LockHeld held(engineLock());
    return activeSong == song ? getRow(song->song) : 0;
}

int32_t songbox_time_ms(const songbox_song* song) {
    if (!song) return 0;
    if (song->mode.load(std::memory_order_acquire) == Mode::rendering) return song->renderTimeMs.load(std::memory_order_acquire);
    const LockHeld held(engineLock());
    return activeSong == song ? getTimeMs(song->song) : 0;
}

int songbox_device(const songbox_song* song, songbox_device_info* info) {
    if (!song || !info) return SONGBOX_ERROR_ARGUMENT;
    *info = songbox_device_info{};
    const LockHeld held(engineLock());
    if (activeSong != song || song->mode.load(std::memory_order_relaxed) != Mode::playing) return SONGBOX_OK;
    // The engine counts for the process; the play's are what came after its start.
    const OutputDeviceStatus now = playDeviceStatus();
    const OutputDeviceStatus& before = song->deviceAtPlay;
    info->losses = now.losses - before.losses;
    info->dropouts = now.dropouts - before.dropouts;
    info->dropout_ms = now.dropoutMs - before.dropoutMs;
    const bool lost = now.returns < now.losses;
    info->state = lost ? SONGBOX_DEVICE_LOST : SONGBOX_DEVICE_PLAYING;
    info->lost_reason = lost ? now.lostReason : nullptr;
    return SONGBOX_OK;
}

int songbox_set_repeat_count(songbox_song* song, int32_t count) {
    if (!song || count < -1) return SONGBOX_ERROR_ARGUMENT;
    song->repeatCount = count;
    return SONGBOX_OK;
}

int songbox_ended(const songbox_song* song) {
    if (!song) return 0;
    if (song->mode.load(std::memory_order_acquire) == Mode::rendering)
        return song->renderEnded.load(std::memory_order_relaxed) ? 1 : 0;
    const LockHeld held(engineLock());
    return activeSong == song && getEnded(song->song) ? 1 : 0;
}

int songbox_seek(songbox_song* song, int order, int row) {
    if (!song || order < 0 || order >= orderTableSize || row < 0 || row >= orderTableSize)
        return SONGBOX_ERROR_ARGUMENT;
    const LockHeld held(engineLock());
    if (activeSong != song) return SONGBOX_ERROR_NOT_ACTIVE;
    const int64_t here = currentFrameLocked(song);
    const int64_t capFrames = rowSearchCapSeconds * mixRate;
    if (song->mode.load(std::memory_order_relaxed) == Mode::rendering) {
        // Found and reached in one run.
        song->song->passesToPlay = passesFor(song->repeatCount);
        RenderOfflineLanding landing{};
        if (const int16_t* block = renderOfflineSeekRow(song->song, order, row, capFrames, &landing)) {
            landRendering(song, block, landing);
            return SONGBOX_OK;
        }
        seekLocked(song, here);
        return SONGBOX_ERROR_UNREACHED;
    }
    // The search runs the song's sequencer, which a playing song must give up first.
    playStop(song->song);
    const int64_t found = sequenceOfflineFindRow(song->song, order, row, capFrames);
    const int status = seekLocked(song, found == rowNotReached ? here : found);
    if (status != SONGBOX_OK) return status;
    return found == rowNotReached ? SONGBOX_ERROR_UNREACHED : SONGBOX_OK;
}

int songbox_seek_ms(songbox_song* song, int32_t ms) {
    if (!song || ms < 0) return SONGBOX_ERROR_ARGUMENT;
    const LockHeld held(engineLock());
    if (activeSong != song) return SONGBOX_ERROR_NOT_ACTIVE;
    if (song->mode.load(std::memory_order_relaxed) == Mode::playing) playStop(song->song);
    return seekLocked(song, static_cast<int64_t>(ms) * mixRate / millisecondsPerSecond);
}

}  // extern "C"
