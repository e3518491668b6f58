// Output files of the tools, where the systems differ.
#pragma once

#include <cstdio>

// Opens the file for writing its bytes as they are (no line-end translation).
// With createNew, fails when the file exists already. A descriptor, or -1 with
// errno set.
int fileOpenForWriting(const char* path, bool createNew);
// Gives the file at from the name to, replacing any file of that name. False
// with errno set.
bool fileReplace(const char* from, const char* to);
// Standard output, set to pass its bytes on as they are.
std::FILE* fileBinaryStandardOutput();
