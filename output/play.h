// Playing a song on the audio device: start, stop, pause, what became of the
// device, and the position of the audio being heard.
#pragma once

#include <cstdint>

#include "module/song.h"
#include "output/device_watch.h"

struct Engine;  // engine/engine.h: the output's record

// Why a playStart returned false: the callers act on the kind (no device is
// not out of memory), the user is told the text.
enum class PlayStartFailure { none, noSong, noDevice, outOfMemory, unreached };

// Stops any earlier output of the engine, resets it for song and plays it.
bool playStart(Engine* engine, Song* song);
// The same, with the device starting on the block that holds the song's
// frame frame, rendered as a play from the start renders it.
bool playStartAt(Engine* engine, Song* song, int64_t frame);
// The same, from the first frame of the row tick at which the song first
// plays row of order, in its first pass and before capFrames: the device
// starts on that frame itself (the frames of its block before it are never
// heard). Fails as unreached, with nothing playing, when the song does not
// get there.
bool playStartAtRow(Engine* engine, Song* song, int order, int row, int64_t capFrames);
bool playStop(Engine* engine);

// Moves the song playing on the engine, keeping its device open and
// playing: the render thread stops, the song runs from a reset to the block
// that holds frame (unheard, as a play from the start would have it there),
// the ring is refilled from the first block the device has not yet read, and
// the thread goes on. What the device had read plays out first, so the new
// place is heard within the ring's length. noDevice, with nothing changed,
// when no device plays the song now (it was lost): the caller starts afresh.
enum class PlaySeekOutcome { done, unreached, noDevice };
PlaySeekOutcome playSeek(Engine* engine, int64_t frame);
// The same to the block that holds the first frame of the row tick at which
// the song first plays row of order, in its first pass and before
// capFrames; unreached, with the song moved to hereFrame instead, when it
// does not get there.
PlaySeekOutcome playSeekToRow(Engine* engine, int order, int row, int64_t capFrames, int64_t hereFrame);
// Why the engine's last playStart returned false; none after one that succeeded.
PlayStartFailure playStartFailureKind(const Engine* engine);
// The same in one line for the user (the device's own words when it did not
// open); null after a playStart that succeeded.
const char* playStartFailure(const Engine* engine);
// Holds the device where it plays (true) or goes on (false): while held, the
// device reads nothing of the ring and the position queries stand still.
// False when nothing plays or the device cannot pause.
bool playPause(Engine* engine, bool paused);
// What became of the engine's device, counted since the engine was made, from
// its device watch: a device that fails or stops playing is lost, and the
// render thread opens it again.
struct OutputDeviceStatus {
    uint32_t losses;         // times the device was lost
    uint32_t returns;        // times it opened again: below losses while it is lost
    const char* lostReason;  // why it was last lost (constant text); null before the first loss
    uint32_t dropouts;       // times it ran dry and played silence
    uint32_t dropoutMs;      // that silence, in milliseconds
};
// Any thread, at any time.
OutputDeviceStatus playDeviceStatus(const DeviceWatch* deviceWatch);

// The position of the audio being heard: the record of the block the device
// is playing, written when that block was rendered one pass of the ring ago.
int getOrder(const Engine* engine);
int getRow(const Engine* engine);
int32_t getTimeMs(const Engine* engine);
// The song has ended and the block being heard is the silence after it.
bool getEnded(const Engine* engine);
// Its ticks per row and tempo, and the passes through it ended since the start.
int getSpeed(const Engine* engine);
int getBpm(const Engine* engine);
int32_t getLoops(const Engine* engine);
