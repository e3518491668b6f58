#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdio>

namespace {
constexpr int newFileMode = 0666;     // read and write for all, narrowed by the umask
constexpr int newProgramMode = 0777;  // and run by all, narrowed by the umask
}  // namespace

int fileOpenForWriting(const char* path, bool createNew, FileUse use) {
    int flags = O_WRONLY | O_CREAT | (createNew ? O_EXCL | O_TRUNC : 0);
    return open(path, flags, use == FileUse::program ? newProgramMode : newFileMode);
}

bool fileReplace(const char* from, const char* to) { return std::rename(from, to) == 0; }

bool fileSameAs(const char* first, const char* second) {
    struct stat a, b;
    return stat(first, &a) == 0 && stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::FILE* fileBinaryStandardOutput() { return stdout; }
