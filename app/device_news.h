// What the players say on standard error about the sound device while they
// play: that it was lost, that it is back, and at the end how often it ran dry.
#pragma once

#include <cstdint>

struct Engine;

// The losses and returns already told.
struct DeviceNewsTold {
    uint32_t losses;
    uint32_t returns;
};

// There are losses or returns not told yet.
bool deviceNewsWaiting(const Engine* engine, const DeviceNewsTold* told);
// Tells each loss and return since the last call, in the order they came,
// one line each: "PROGRAM: sound lost: REASON; trying again", "PROGRAM: sound back".
void deviceNewsTell(const char* program, const Engine* engine, DeviceNewsTold* told);
// "PROGRAM: N dropouts (M ms of silence)", when the device ran dry at all.
void deviceNewsTellDropouts(const char* program, const Engine* engine);
