// The version every songbox tool reports, from the project's version in the build.
#pragma once

#include <cstdio>

#include "songbox/version.h"  // made by the build from the project's version

constexpr const char* songboxVersion = SONGBOX_VERSION;

// "songbox-info 1.2.3" on standard output, as --version prints it.
inline void printVersion(const char* toolName) { std::printf("%s %s\n", toolName, songboxVersion); }
