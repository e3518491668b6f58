// The compo players' ring: the player's two seconds, always. Nothing in them
// asks for another latency or renders for a caller (see the library's
// output/latency.cpp).
#include "output/latency.h"

bool latencyValid(int32_t latencyMs) { return latencyMs == defaultLatencyMs; }

void latencyShapeRing(Ring* ring, int32_t rate) { computeOutputSettings(ring, rate, bufferMs); }
