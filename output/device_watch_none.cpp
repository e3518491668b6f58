// The compo players' device watch: none. They play on the device that opened
// at start and, room being short, do not watch it for a loss (see the
// full build's output/device_watch.cpp).
#include "output/play.h"
#include "output/ring.h"

void deviceWatchStart() {}

bool deviceWatchPoll(uint64_t* ringPlayedBytes) {
    *ringPlayedBytes = outputDevice->playedBytes(outputHandle);
    return true;
}

void deviceWatchFinish() {}

bool devicePause(bool paused, bool) {
    outputDevice->pause(outputHandle, paused);
    return true;
}

OutputDeviceStatus playDeviceStatus() { return {}; }
