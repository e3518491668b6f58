// The compo players' volume: the module's own, always. Nothing in them sets
// another, so the frames are never scaled (see the library's output/gain.cpp).
#include "output/gain.h"

void gainReset(OutputGain* gain) { gain->wanted.store(gainUnit, std::memory_order_relaxed); }
void gainStart(OutputGain*) {}
void gainSetWanted(OutputGain* gain, int32_t wanted) { gain->wanted.store(wanted, std::memory_order_relaxed); }
int32_t gainWanted(const OutputGain* gain) { return gain->wanted.load(std::memory_order_relaxed); }
void gainApply(OutputGain*, MixFrame*, int32_t, int32_t) {}
