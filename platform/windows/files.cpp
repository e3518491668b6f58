#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

// A program is told by its name here; its permissions are those of any file.
int fileOpenForWriting(const char* path, bool createNew, FileUse) {
    int flags = _O_WRONLY | _O_CREAT | _O_BINARY | (createNew ? _O_EXCL | _O_TRUNC : 0);
    return _open(path, flags, _S_IREAD | _S_IWRITE);
}

// The C library's rename refuses to replace an existing file here.
bool fileReplace(const char* from, const char* to) {
    if (MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING)) return true;
    errno = EACCES;
    return false;
}

namespace {

// The volume and the file's index on it; false when the file cannot be opened.
bool fileIdentity(const char* path, BY_HANDLE_FILE_INFORMATION* identity) {
    // No access asked, and directories allowed: only the file's identity is read.
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(file, identity) != 0;
    CloseHandle(file);
    return known;
}

}  // namespace

// The C library's stat gives every file the index 0 here.
bool fileSameAs(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION a, b;
    return fileIdentity(first, &a) && fileIdentity(second, &b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

std::FILE* fileBinaryStandardOutput() {
    _setmode(_fileno(stdout), _O_BINARY);
    return stdout;
}
