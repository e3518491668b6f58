#include "tools/support/partial_file.h"

#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>

#include "platform/stop_signals.h"

namespace {

// Temporary names, kept where a signal handler can read them without
// allocating; an empty slot is free. A name too long for a slot is not
// kept, and then outlives a stop signal.
constexpr int pendingSlots = 4;
char pendingPaths[pendingSlots][PATH_MAX];

int takeSlot(const std::string& writing) {
    if (writing.size() >= PATH_MAX) return -1;
    for (int slot = 0; slot < pendingSlots; ++slot) {
        if (pendingPaths[slot][0] != '\0') continue;
        std::memcpy(pendingPaths[slot], writing.c_str(), writing.size() + 1);
        return slot;
    }
    return -1;
}

void releaseSlot(PartialFile* file) {
    if (file->slot >= 0) pendingPaths[file->slot][0] = '\0';
    file->slot = -1;
    file->writing.clear();
}

void removePendingAndDie(int signalNumber) {
    for (const char* path : pendingPaths)
        if (path[0] != '\0') unlink(path);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

}  // namespace

int partialFileOpen(PartialFile* file, const char* path, FileUse use) {
    file->path = path;
    file->writing = file->path + ".partial-" + std::to_string(getpid());
    // Created first: a file found under that name is not ours to remove.
    int descriptor = fileOpenForWriting(file->writing.c_str(), true, use);
    if (descriptor < 0)
        file->writing.clear();
    else
        file->slot = takeSlot(file->writing);
    return descriptor;
}

bool partialFileCommit(PartialFile* file) {
    if (!fileReplace(file->writing.c_str(), file->path.c_str())) return false;
    releaseSlot(file);
    return true;
}

void partialFileDiscard(PartialFile* file) {
    if (file->writing.empty()) return;
    unlink(file->writing.c_str());
    releaseSlot(file);
}

void partialFilesRemovedOnStop() {
    for (int signalNumber : stopSignalNumbers()) std::signal(signalNumber, removePendingAndDie);
}
