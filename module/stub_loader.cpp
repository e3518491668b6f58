// STUB: replaced by the loader.
#include "module/loader.h"
// Static storage starts zeroed, so both records hold no data and no samples without an
// initialiser.
Sample silentSample;
Instrument silentInstrument;
void setStreamCallbacks(void* (*)(const char*), void (*)(void*), int32_t (*)(void*, int32_t, void*), void (*)(void*, int32_t, int32_t), int32_t (*)(void*)) {}
bool streamCallbacksRegistered() { return false; }
// No stream is ever created here, so the stream functions below ignore their arguments.
StreamFile* streamOpen(const char*) { return nullptr; }
void streamClose(StreamFile*) {}
int32_t streamRead(void*, int32_t, StreamFile*) { return 0; }
void streamSeek(StreamFile*, int32_t, int32_t) {}
int32_t streamTell(StreamFile*) { return 0; }
Song* songLoad(const char*, SampleLoadHook) { return nullptr; }
bool songParse(Song*, StreamFile*) { return false; }
bool songFree(Song*) { return false; }
