// Watching the device while it plays: a device that fails or stands still
// is lost, and the render thread opens it again by itself. The compo
// players do without (output/device_watch_none.cpp).
#pragma once

#include <atomic>
#include <cstdint>

struct Engine;  // engine/engine.h: the output's record

struct DeviceWatch {
    // The render thread's, and the owner's before it is created and after it is joined.
    uint32_t startByte;  // where in the ring the device started: its played count 0
    uint64_t lastPlayed;
    // Time counted in polls, which a stopped or suspended process does not
    // make: the position standing still while the program itself stood
    // still is no stall.
    uint32_t stillMilliseconds;
    uint32_t reopenWaitMilliseconds;
    bool pauseOnDevice;       // what the device was last told
    uint32_t dropoutsBefore;  // of the devices closed since the engine was made
    uint64_t silentMsBefore;

    // Stored by the render thread (release), loaded by anyone (acquire), through playDeviceStatus.
    std::atomic<uint32_t> lossCount;
    std::atomic<uint32_t> returnCount;
    std::atomic<const char*> lastLossReason;
    std::atomic<uint32_t> dropoutCount;
    std::atomic<uint64_t> dropoutMs;
};

// Before the render thread is created, with the device started at byte startByte of the ring.
void deviceWatchStart(Engine* engine, uint32_t startByte);
// On the render thread before it renders: applies the pause wanted, reopens
// a lost device once a second and loses one that failed or stands still;
// true with the bytes played counted from the ring's start while a device
// plays, false while there is none.
bool deviceWatchPoll(Engine* engine, uint64_t* ringPlayedBytes);
// After the thread is joined, before the device is closed.
void deviceWatchFinish(Engine* engine);
// On the owner's thread; threadRuns tells whether the render thread does it.
bool devicePause(Engine* engine, bool paused, bool threadRuns);
