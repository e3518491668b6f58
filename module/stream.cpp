// The stream layer: the five functions the application registered, and thin
// wrappers that the loader reads every module through, each through the
// functions its StreamFile carries.
#include "module/stream.h"

#include <cstdlib>

namespace {

StreamCallbacks callbacks;  // all five set, or all five null

}  // namespace

void setStreamCallbacks(void* (*openFn)(const char*), void (*closeFn)(void*),
                        int32_t (*readFn)(void*, int32_t, void*),
                        void (*seekFn)(void*, int32_t, int32_t), int32_t (*tellFn)(void*)) {
    if (openFn && closeFn && readFn && seekFn && tellFn) {
        callbacks = {openFn, closeFn, readFn, seekFn, tellFn};
    } else {
        callbacks = {};
    }
}

bool streamCallbacksRegistered() {
    return callbacks.openFn != nullptr;
}

StreamFile* streamOpen(const char* name) {
    if (!streamCallbacksRegistered()) return nullptr;
    auto* file = static_cast<StreamFile*>(std::calloc(1, sizeof(StreamFile)));
    if (!file) return nullptr;
    file->handle = callbacks.openFn(name);
    file->functions = &callbacks;
    if (!file->handle) {
        std::free(file);
        return nullptr;
    }
    return file;
}

void streamClose(StreamFile* file) {
    if (!file) return;
    file->functions->closeFn(file->handle);
    std::free(file);
}

int32_t streamRead(void* buffer, int32_t size, StreamFile* file) {
    if (!file) return 0;
    return file->functions->readFn(buffer, size, file->handle);
}

void streamSeek(StreamFile* file, int32_t offset, int32_t origin) {
    if (!file) return;
    file->functions->seekFn(file->handle, offset, origin);
}

int32_t streamTell(StreamFile* file) {
    if (!file) return 0;
    return file->functions->tellFn(file->handle);
}
