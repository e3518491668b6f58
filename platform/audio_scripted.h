// A device without sound for tests: it plays nothing by itself, and its play
// position is whatever the test sets, unless it runs on the clock. It keeps what the owner handed over, so
// a test can read the ring the device would be playing.
//
// Like a sound server, it plays several streams at once, each opened by an
// owner of its own: a stream is one of scriptedDeviceStreamCount places, and
// an open takes the lowest one free, so the streams of owners opening in
// turn are 0, 1, ... and each keeps its number until it is closed. An open
// with every place taken fails, as a device that does not open. The calls
// named ...Of act on the stream of that number; the others on stream 0,
// which is the only one while one owner plays at a time.
#pragma once

#include <cstdint>

#include "platform/audio.h"

extern const AudioDeviceOps scriptedAudioDevice;

constexpr int32_t scriptedDeviceStreamCount = 4;  // streams open at once

struct ScriptedDeviceLog {
    int32_t opens;
    int32_t prepares;
    int32_t starts;
    int32_t resets;
    int32_t closes;
    int32_t pauses;
    int32_t resumes;
    int32_t rate;           // as asked by the last open
    int32_t channels;
    int32_t bitsPerSample;
    uint32_t startByte;     // where the last start began in the ring
};

// Forgets the log, the streams and their rings and positions; the next open succeeds.
void scriptedDeviceClear();
// Makes every later open fail (true) or succeed (false); from any thread.
void scriptedDeviceFailOpen(bool fail);
// Loses the open stream, for the given reason (constant text): from now on
// it reports that failure and stops counting, until it is opened again.
void scriptedDeviceLose(const char* why);
void scriptedDeviceLoseOf(int32_t stream, const char* why);
// On the clock: the device, every stream open on it, is lost lossMs after
// its first start, and opens fail for downMs after that (0: for ever). Set
// before playing.
void scriptedDeviceLoseOnClock(int32_t lossMs, int32_t downMs, const char* why);
// What the stream reports as its underruns and their silence from now on.
void scriptedDeviceSetDropouts(uint64_t underruns, uint64_t silentFrames);
void scriptedDeviceSetDropoutsOf(int32_t stream, uint64_t underruns, uint64_t silentFrames);
// The play position the stream reports from now on (start sets it to 0);
// may be set from any thread. While paused, the stream reports the position
// it had at the pause.
void scriptedDeviceSetPlayedBytes(uint64_t bytes);
void scriptedDeviceSetPlayedBytesOf(int32_t stream, uint64_t bytes);
// True: the position of every stream follows the steady clock from its start
// on, stopping while paused, as a device without hardware that plays in real
// time; only then does the device say it plays in real time, and can its
// standing still be noticed.
void scriptedDeviceRunOnClock(bool run);
// The stream stops playing without a word, as a hung sound server does: its
// position stands where it is until the stream is started again.
void scriptedDeviceStall();
void scriptedDeviceStallOf(int32_t stream);
bool scriptedDeviceIsPaused();
bool scriptedDeviceIsPausedOf(int32_t stream);

// The log of the whole device: every stream's calls, and the opens that
// failed; rate, channels and bits as the last open asked, the start byte of
// the last start. While one stream plays at a time it is that stream's.
ScriptedDeviceLog scriptedDeviceLog();
// The calls on the stream of that number since the clear, over every time it was opened.
ScriptedDeviceLog scriptedDeviceLogOf(int32_t stream);
bool scriptedDeviceIsOpen();
bool scriptedDeviceIsOpenOf(int32_t stream);
int32_t scriptedDeviceOpenStreams();
// The ring handed over by prepare, until reset; null otherwise.
const void* scriptedDeviceRing();
const void* scriptedDeviceRingOf(int32_t stream);
uint32_t scriptedDeviceRingBytes();
uint32_t scriptedDeviceRingBytesOf(int32_t stream);
// How many times the owner has read the stream's play position since the
// clear. An owner that reads it between its steps shows, by a count past one
// the test saw after a step, that the step is done: what it wrote before
// that read (into the ring, say) may then be read by the test.
uint64_t scriptedDevicePositionReadsOf(int32_t stream);
