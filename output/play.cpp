// STUB: replaced by the output layer.
#include "output/play.h"
#include "output/settings.h"


bool playStart(Song*) { return false; }
bool playStop(Song* song) { return song != nullptr; }
int getOrder(const Song*) { return 0; }
int getRow(const Song*) { return 0; }
int32_t getTimeMs(const Song*) { return 0; }
void renderBlock() {}
int renderThread(void*) { return 0; }
void convertToPcm16(int16_t*, const MixFrame*, int32_t) {}
bool renderIsBusy() { return false; }
