#include "platform/files.h"

#include <fcntl.h>

#include <cstdio>

namespace {
constexpr int newFileMode = 0666;  // read and write for all, narrowed by the umask
}  // namespace

int fileOpenForWriting(const char* path, bool createNew) {
    int flags = O_WRONLY | O_CREAT | (createNew ? O_EXCL | O_TRUNC : 0);
    return open(path, flags, newFileMode);
}

bool fileReplace(const char* from, const char* to) { return std::rename(from, to) == 0; }

std::FILE* fileBinaryStandardOutput() { return stdout; }
