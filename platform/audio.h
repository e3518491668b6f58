// The audio output device: a ring of interleaved PCM in memory that the device
// plays in a loop from its first byte, for as long as it runs, while the
// program keeps writing into the parts it has already played.
//
// The play position is a running count of the bytes played since start: it
// counts on through the repeats, never goes backwards, and being 64 bits wide
// never wraps (at 176400 bytes per second it would take millions of years).
//
// Calls on one handle: open, prepare, start, then playedBytes, underruns,
// silentFrames, failure and pause from any one thread while it plays, then
// reset (after which the device no longer reads the ring) and close. reset
// and close may follow open directly.
//
// A device can be lost while it plays (unplugged, its sound server gone, the
// machine suspended): failure then says so, and the handle is good for
// nothing but reset and close. The owner opens a new one to play on.
#pragma once

#include <cstdint>

struct AudioDeviceOps {
    // Opens the default output for interleaved signed little-endian PCM.
    // Null when no device can be opened.
    void* (*open)(int32_t rate, int32_t channels, int32_t bitsPerSample);
    // Hands over the ring; it must stay valid until reset.
    void (*prepare)(void* handle, const void* ring, uint32_t byteLength);
    // Starts playing the ring at byte fromByte (a whole frame, within the
    // ring), then on round it; playedBytes counts from there, from 0.
    void (*start)(void* handle, uint32_t fromByte);
    uint64_t (*playedBytes)(void* handle);
    // Stops playback; the device lets go of the ring.
    void (*reset)(void* handle);
    void (*close)(void* handle);
    // Times playback ran dry and silence was played (0 for a device that cannot tell).
    uint64_t (*underruns)(void* handle);
    // Frames of that silence, measured or, where the device cannot tell, estimated.
    uint64_t (*silentFrames)(void* handle);
    // Null while the device plays; once it is lost, why, in a few words for
    // the user: constant text that outlives the handle.
    const char* (*failure)(void* handle);
    // True when the play position moves on by itself while the device plays,
    // as every device with sound does: only then does a position standing
    // still mean the device stopped playing. A device whose position is moved
    // from outside (the scripted one, off the clock) may stand still for as
    // long as whoever moves it likes.
    bool (*playsInRealTime)(void* handle);

    // Optional, may be null: a device without them cannot pause or explain.
    // pause(true) holds playback where it is: the device stops reading the
    // ring and playedBytes stops counting; pause(false) goes on from there.
    void (*pause)(void* handle, bool paused);
    // After an open that returned null: what failed and why, in one line for
    // the user; read on the thread that opened, before the next open.
    const char* (*openError)();
    // How far the device has read the ring, counted as playedBytes is: the
    // bytes it has taken to play, at or beyond playedBytes, and any it may
    // take at once without being asked again. The ring may be rewritten
    // from there on and the device plays what it finds. Null: it reads each
    // byte as it plays it.
    uint64_t (*readBytes)(void* handle);
};

// The system's own output device: ALSA on Linux, waveform audio on Windows.
const AudioDeviceOps* systemAudioDevice();
// The device playStart opens: the system's unless another was chosen.
const AudioDeviceOps* audioDevice();
// Chooses the device for later opens; null restores the default.
void setAudioDevice(const AudioDeviceOps* ops);
