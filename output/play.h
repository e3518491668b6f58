// Audio output: the ring that the device loops over, the render thread that
// refills each block behind the play position, and the display position.
#pragma once

#include <cstdint>

#include "mixer/mixer.h"
#include "module/song.h"

struct BlockInfo {
    uint8_t order;
    uint8_t row;
    bool ended;  // the song ended before the block: it is all silence
    int32_t timeMs;
};

// Why a playStart returned false: the callers act on the kind (no device is
// not out of memory), the user is told the text.
enum class PlayStartFailure { none, noSong, noStreams, noDevice, outOfMemory };

bool playStart(Song* song);
// The same, with the device starting on the block that holds the song's
// frame frame, rendered as a play from the start renders it.
bool playStartAt(Song* song, int64_t frame);
bool playStop(Song* song);
// Why the last playStart returned false; none after one that succeeded.
PlayStartFailure playStartFailureKind();
// The same in one line for the user (the device's own words when it did not
// open); null after a playStart that succeeded.
const char* playStartFailure();
// Holds the device where it plays (true) or goes on (false): while held, the
// device reads nothing of the ring and the position queries stand still.
// False when nothing plays or the device cannot pause.
bool playPause(bool paused);
// What became of the device, counted since the program started: a device
// that fails or stops playing is lost, and the render thread opens it again.
struct OutputDeviceStatus {
    uint32_t losses;         // times the device was lost
    uint32_t returns;        // times it opened again: below losses while it is lost
    const char* lostReason;  // why it was last lost (constant text); null before the first loss
    uint32_t dropouts;       // times it ran dry and played silence
    uint32_t dropoutMs;      // that silence, in milliseconds
};
// Any thread, at any time.
OutputDeviceStatus playDeviceStatus();
int getOrder(const Song* song);
int getRow(const Song* song);
int32_t getTimeMs(const Song* song);
// The song has ended and the block being heard is the silence after it.
bool getEnded(const Song* song);

// Mixes count frames of the voices into frames: mixVoices, or
// mixVoicesUnheard to move the voices on as mixing would (frames null).
using SpanMix = void (*)(MixFrame* frames, int count);

// Runs the song's next tick and loads its length into tickSamplesLeft;
// false when the tick ended the song, and none of its frames are to run.
bool startTick(Song* song);
// The tick loop: runs every tick that begins within the song's next frames
// frames, each when its first frame comes, and counts the frames into the
// song's time. Mixes the spans between ticks into destination, which must be
// zeroed (or null for mixVoicesUnheard), with mix, or nothing when mix is null: the tick lengths depend on
// nothing the mixer does. Returns the frames the song ran: fewer than frames
// when it ended (songPassTick), 0 from then on.
int32_t advanceSong(Song* song, MixFrame* destination, int32_t frames, SpanMix mix);
// Renders the ring's next block, the song's frames from offset on (the
// frames before it silent): returns offset plus the frames the song ran,
// fewer than a block when it ended.
int32_t renderBlockFrom(int32_t offset);
int32_t renderBlock();
// Runs the song, from a start, through the whole blocks before the one that
// holds frame, with its voices moved as mixing would move them but nothing
// mixed: the next block rendered is then, bit for bit, the one a render
// from the start gives there.
void advanceUnheard(Song* song, int64_t frame);

constexpr int64_t rowNotReached = -1;

// Runs the song, from a start, up to the row tick at which it first plays
// row of order in its first pass, and runs that tick: returns the tick's
// first frame, or rowNotReached when the song does not get there before
// capFrames. The spans between ticks go to mix (null: nothing, the
// sequencer alone) cut at every end of a tick and at each end of a block
// where a cut can matter, so with mixVoicesUnheard a renderBlockFrom of the
// rest of the block follows on, bit for bit, as a render from the start.
int64_t advanceToRow(Song* song, int order, int row, int64_t capFrames, SpanMix mix);
int renderThread(void* unused);
void convertToPcm16(int16_t* destination, const MixFrame* source, int32_t frameCount);

// True while the render thread is inside a block (songFree waits on it).
bool renderIsBusy();
