// Output files of the tools, where the systems differ.
#pragma once

#include <cstdio>

// What a new file will hold: a program may be run by whoever may read it
// (on Linux, mode 0777 narrowed by the umask; on Windows its name says it).
enum class FileUse { data, program };

// Opens the file for writing its bytes as they are (no line-end translation).
// With createNew, fails when the file exists already. A descriptor, or -1 with
// errno set.
int fileOpenForWriting(const char* path, bool createNew, FileUse use = FileUse::data);
// Gives the file at from the name to, replacing any file of that name. False
// with errno set.
bool fileReplace(const char* from, const char* to);
// True when both paths name one existing file (a link to it included).
bool fileSameAs(const char* first, const char* second);
// Standard output, set to pass its bytes on as they are.
std::FILE* fileBinaryStandardOutput();
