// The block ring, its records and the device that plays it: the state that
// the main thread and the render thread share.
//
// Threading contract. The main thread runs playStart, playStop and the
// position queries; the render thread runs renderThread and, through
// renderBlock, the tick handler and the mixer. No lock is taken:
// - stopRequested: stored true by playStop and false by playStart just before
//   it creates the thread (release); the thread loads it before each poll
//   (acquire).
// - renderBusy: stored true and false by the render thread around each block
//   (release); playStop and songFree spin until they load it false (acquire).
// - renderThreadDone: true at program start; the thread stores false when it
//   begins and true as its last action (release); playStop waits for it
//   (acquire) before it joins the thread and releases anything.
// - The buffers, fillBlock, the device and the song's playback state (with
//   the channels and voices) belong to the render thread while it runs and to
//   the main thread before it is created and after it is joined; creation and
//   join order the two. The render thread may close a lost device and open
//   another (output/device_watch.cpp), so while it runs no other thread
//   touches the device:
// - pauseWanted: stored by playPause (release), loaded by the thread before
//   each poll (acquire); the thread tells the device and then stores
//   pauseApplied (release), which playPause waits for (acquire).
// - The device's counts (losses, returns, dropouts) are stored by the thread
//   (release) and loaded by playDeviceStatus on any thread (acquire).
// - During playback the main thread reads only shownBlock (stored by the
//   thread with release after each block, loaded with acquire) and the
//   blockInfo fields (atomic accesses: release stores, acquire loads), and the
//   channel records alike (output/channel_records.h), through readShownBlock:
//   a query sees the records of the block being heard or of its neighbour,
//   never a torn one, and never those of a block the thread has begun to
//   render again.
#pragma once

#include <atomic>
#include <cstdint>

#include "mixer/mixer.h"
#include "module/song.h"
#include "output/play.h"
#include "output/settings.h"
#include "platform/audio.h"

constexpr int32_t pcmChannels = 2;
constexpr int32_t pcmBitsPerSample = 16;
constexpr int32_t pcmFrameBytes = pcmChannels * pcmBitsPerSample / 8;  // 4

extern int16_t* pcmBuffer;    // ringFrames stereo frames, left first: what the device plays
extern MixFrame* mixBuffer;   // ringFrames frames, starting on a 16-byte boundary
extern BlockInfo* blockInfo;  // one record per block
extern int32_t fillBlock;     // next block to render, 0..blockCount - 1
extern std::atomic<int32_t> shownBlock;  // the block whose record the queries return
extern Song* currentSong;     // null while output is stopped

extern const AudioDeviceOps* outputDevice;  // the device outputHandle was opened on
extern void* outputHandle;                  // null: no device open

extern std::atomic<bool> stopRequested;
extern std::atomic<bool> renderBusy;
extern std::atomic<bool> renderThreadDone;
extern std::atomic<bool> pauseWanted;
extern std::atomic<bool> pauseApplied;

constexpr uint32_t renderPollMilliseconds = 5;  // the render thread's pause between looks at the device

inline int32_t ringBlockCount() { return ringFrames / blockFrames; }
inline uint32_t ringBytes() { return static_cast<uint32_t>(ringFrames) * pcmFrameBytes; }

// The device watch (output/device_watch.cpp). Start: before the render
// thread is created. Poll: on the render thread before it renders, applying
// the pause wanted, reopening a lost device once a second and losing one
// that failed or stands still; true with the bytes played counted from the
// ring's start while a device plays, false while there is none. Finish:
// after the thread is joined, before the device is closed. Pause: on the
// main thread; threadRuns tells whether the render thread does it.
void deviceWatchStart();
bool deviceWatchPoll(uint64_t* ringPlayedBytes);
void deviceWatchFinish();
bool devicePause(bool paused, bool threadRuns);

// What read(block) gives for the block being heard. The render thread moves
// shownBlock on and then rewrites the block it left with the next pass
// through the ring, two seconds ahead: a query that took shownBlock just
// before the move may read records being rewritten. It reads again whenever
// shownBlock moved meanwhile: a record field stored after the move (a release
// store) and read by the query (an acquire load) makes the move visible to
// the query's second look.
template <typename Read>
auto readShownBlock(Read read) {
    for (;;) {
        const int32_t block = shownBlock.load(std::memory_order_acquire);
        const auto result = read(block);
        if (shownBlock.load(std::memory_order_acquire) == block) return result;
    }
}

// Each obtains its buffer zero-filled for the current ringFrames; false when
// memory is short. The frees do nothing for a buffer that is not there. The
// block records come with the channel records when those are kept
// (output/channel_records.h).
bool ringAllocateBlockInfo();
bool ringAllocatePcm();
bool ringAllocateMix();
void ringFreeBlockInfo();
void ringFreePcm();
void ringFreeMix();

// The record of a block, written by the renderer and read by the queries;
// songFrames is what the song ran in it (0: it had ended).
void blockInfoStore(int32_t block, const Song* song, int32_t songFrames);
BlockInfo blockInfoLoad(int32_t block);
