// The replaceable stream layer: the application registers five functions once,
// and the loader reads every module it opens by name through them. A stream
// opened otherwise (bytes in memory, a library caller's own functions) carries
// its own functions in its StreamFile.
#pragma once

#include <cstdint>

enum StreamOrigin : int32_t { streamFromStart = 0, streamFromCurrent = 1, streamFromEnd = 2 };

struct StreamCallbacks {
    void* (*openFn)(const char* name);
    void (*closeFn)(void* handle);
    int32_t (*readFn)(void* buffer, int32_t size, void* handle);
    void (*seekFn)(void* handle, int32_t offset, int32_t origin);
    int32_t (*tellFn)(void* handle);
};

struct StreamFile {
    void* handle;
    const StreamCallbacks* functions;  // read, seek and tell (and close, for streamOpen's)
};

// Stores all five, or clears all five when any is null.
void setStreamCallbacks(void* (*openFn)(const char*), void (*closeFn)(void*),
                        int32_t (*readFn)(void*, int32_t, void*),
                        void (*seekFn)(void*, int32_t, int32_t), int32_t (*tellFn)(void*));
bool streamCallbacksRegistered();

StreamFile* streamOpen(const char* name);
void streamClose(StreamFile* file);
int32_t streamRead(void* buffer, int32_t size, StreamFile* file);
void streamSeek(StreamFile* file, int32_t offset, int32_t origin);
int32_t streamTell(StreamFile* file);
