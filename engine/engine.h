// The engine: the output's record of one song's playback, composed of the
// parts each subsystem is handed. The sequencer (with the mixer it drives)
// is handed its Sequencer, the mixer its Mixer; the output's own pieces are
// the ring and its records, the channel records, the device and its watch,
// the render thread and its flags, and the render cursor. Any number of
// songs can render or play at once, each on its own engine.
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
// - The ring's buffers and fillBlock, the device and the sequencer (the
//   song's playback state, the channels and the mixer's voices) belong to
//   the render thread while it runs and to the owner's thread before it is
//   created and after it is joined; creation and join order the two. The render thread may close a lost device and open
//   another (output/device_watch.cpp), so while it runs no other thread
//   touches the device: pauses go through pauseWanted and pauseApplied.
// - During playback the owner's thread reads only shownBlock (stored by the
//   thread with release after each block, loaded with acquire) and the block
//   and channel records (release stores, acquire loads), through
//   readShownBlock (output/ring.h); the ring holds shownBlock.
// - channelControls: stored by any thread at any time, loaded by whichever
//   thread renders, at the start of each block (output/channel_controls.h).
#pragma once

#include <atomic>

#include "output/channel_controls.h"
#include "output/channel_records.h"
#include "output/device_watch.h"
#include "output/gain.h"
#include "output/play.h"
#include "output/render_cursor.h"
#include "output/ring.h"
#include "platform/audio.h"
#include "platform/thread.h"
#include "sequencer/sequencer.h"

struct Engine {
    // The song played, its channels and the mixer they drive.
    Sequencer sequencer;

    // The ring the device loops over, and what each channel sounds like in each block.
    Ring ring;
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

    // Each channel's mute and volume, as asked from any thread; the renderer
    // hands them to the mixer at each block (output/channel_controls.h).
    ChannelControls channelControls;
};

// Readies a zero-filled engine: nothing playing, at the default rate, every
// channel heard at volume 1.
void engineInit(Engine* engine);
