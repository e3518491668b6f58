// A device without sound for tests: it plays nothing by itself, and its play
// position is whatever the test sets, unless it runs on the clock. It keeps what the owner handed over, so
// a test can read the ring the device would be playing.
#pragma once

#include <cstdint>

#include "platform/audio.h"

extern const AudioDeviceOps scriptedAudioDevice;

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

// Forgets the log, the ring and the position; the next open succeeds.
void scriptedDeviceClear();
// Makes every later open fail (true) or succeed (false); from any thread.
void scriptedDeviceFailOpen(bool fail);
// Loses the open device, for the given reason (constant text): from now on
// it reports that failure and stops counting, until it is opened again.
void scriptedDeviceLose(const char* why);
// On the clock: the device is lost lossMs after its first start, and opens
// fail for downMs after that (0: for ever). Set before playing.
void scriptedDeviceLoseOnClock(int32_t lossMs, int32_t downMs, const char* why);
// What the device reports as its underruns and their silence from now on.
void scriptedDeviceSetDropouts(uint64_t underruns, uint64_t silentFrames);
// The play position the device reports from now on (start sets it to 0);
// may be set from any thread. While paused, the device reports the position
// it had at the pause.
void scriptedDeviceSetPlayedBytes(uint64_t bytes);
// True: the position follows the steady clock from start on, stopping while
// paused, as a device without hardware that plays in real time; only then does
// the device say it plays in real time, and can its standing still be noticed.
void scriptedDeviceRunOnClock(bool run);
// The device stops playing without a word, as a hung sound server does: its
// position stands where it is until the device is started again.
void scriptedDeviceStall();
bool scriptedDeviceIsPaused();

ScriptedDeviceLog scriptedDeviceLog();
bool scriptedDeviceIsOpen();
// The ring handed over by prepare, until reset; null otherwise.
const void* scriptedDeviceRing();
uint32_t scriptedDeviceRingBytes();
