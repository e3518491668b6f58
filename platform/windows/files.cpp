#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

int fileOpenForWriting(const char* path, bool createNew) {
    int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (createNew ? _O_EXCL | _O_TRUNC : 0);
    return _open(path, flags, _S_IREAD | _S_IWRITE);
}

// The C library's rename refuses to replace an existing file here.
bool fileReplace(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    errno = EACCES;
    return false;
}

std::FILE* fileBinaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}
