// The compo players' device watch: none. They play on the device that opened
// at start and, room being short, do not watch it for a loss (see the full
// build's output/device_watch.cpp).
#include "output/device_watch.h"

#include "engine/engine.h"

void deviceWatchStart(Engine*, uint32_t) {}

bool deviceWatchPoll(Engine* engine, uint64_t* ringPlayedBytes) {
    *ringPlayedBytes = engine->outputDevice->playedBytes(engine->outputHandle);
    return true;
}

void deviceWatchFinish(Engine*) {}

bool devicePause(Engine* engine, bool paused, bool) {
    engine->outputDevice->pause(engine->outputHandle, paused);
    return true;
}
