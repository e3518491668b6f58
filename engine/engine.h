// The engine: everything the playback of one song needs, in one record. The
// sequencer, the mixer and the output are each handed the engine they work
// on, so any number of songs can render or play at once, each on its own.
//
// The record only gathers the parts; each part's type and its rules live
// with the subsystem that uses it. What stays process-wide is only what all
// engines share and none changes while it runs: the mixing kernel, the
// device chosen for later opens, and the constant tables.
//
// Threading contract, per engine. Its owner's thread runs playStart,
// playStop and the position queries; while output plays, the render thread
// runs renderThread and, through renderBlock, the tick handler and the mixer.
// No lock is taken:
// - stopRequested: stored true by playStop and false by playStart just before
//   it creates the thread (release); the thread loads it before each poll
//   (acquire).
// - renderBusy: stored true and false by the render thread around each block
//   (release); playStop and songFree spin until they load it false (acquire).
// - renderThreadDone: true once initialised; the thread stores false when it
//   begins and true as its last action (release); playStop waits for it
//   (acquire) before it joins the thread and releases anything.
// - The buffers, fillBlock, the device and the song's playback state (with
//   channels and voices) belong to the render thread while it runs and to the
//   owner's thread before it is created and after it is joined; creation and
//   join order the two. The render thread may close a lost device and open
//   another (output/device_watch.cpp), so while it runs no other thread
//   touches the device: pauses go through pauseWanted and pauseApplied.
// - During playback the owner's thread reads only shownBlock (stored by the
//   thread with release after each block, loaded with acquire) and the block
//   and channel records (release stores, acquire loads), through
//   readShownBlock (output/ring.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "module/song.h"
#include "output/channel_records.h"
#include "output/device_watch.h"
#include "output/gain.h"
#include "output/play.h"
#include "output/render_cursor.h"
#include "output/ring.h"
#include "platform/audio.h"
#include "platform/thread.h"
#include "sequencer/channel.h"

struct Engine {
    // The song played, and the sequencer's state beside the song's own.
    Song* song;  // null while output is stopped
    Channel channels[channelTableSize];

    // The mixer: its voices and what it derives from the rate.
    Voice voices[voiceTableSize];
    int32_t mixRate;      // output frames per second; fixed while a song renders
    int32_t rampLength;   // output frames of one volume ramp at mixRate
    float rampLengthInv;  // 1 / rampLength, single precision

    // The ring: its size, its buffers and records, where the renderer and
    // the display are in it.
    int32_t latencyMs;          // the ring a play keeps, minLatencyMs..maxLatencyMs; 0: the default
    bool ringOneBlock;          // rendering for a caller: one block, kept as floats, no PCM ring
    int32_t blockFrames;        // frames per block, a multiple of 4
    int32_t ringFrames;         // frames in the whole ring
    int16_t* pcmBuffer;         // ringFrames stereo frames, left first: what the device plays
    MixFrame* mixBuffer;        // ringFrames frames, starting on a 16-byte boundary
    void* mixStorage;           // what was allocated; mixBuffer lies inside it
    BlockInfo* blockInfo;       // one record per block
    int32_t fillBlock;          // next block to render, 0..blockCount - 1
    std::atomic<int32_t> shownBlock;  // the block whose record the queries return
    ChannelRecordStore channelRecords;
    OutputGain gain;            // the song's volume, applied as the frames become PCM

    // The device and the render thread that keeps its ring full.
    const AudioDeviceOps* outputDevice;  // the device outputHandle was opened on
    void* outputHandle;                  // null: no device open
    PlatformThread* renderThreadHandle;  // null: no render thread was started
    std::atomic<bool> stopRequested;
    std::atomic<bool> renderBusy;
    std::atomic<bool> renderThreadDone;
    std::atomic<bool> pauseWanted;
    std::atomic<bool> pauseApplied;
    DeviceWatch deviceWatch;
    PlayStartFailure startFailureKind;  // why the last playStart failed
    const char* startFailure;

    // Rendering without a device: the frames a caller has had so far.
    RenderCursor cursor;
};

// Readies a zero-filled engine: nothing playing, at the default rate.
void engineInit(Engine* engine);
