// The version every songbox tool reports, from the project's version in the build.
#pragma once

#include <cstdio>

#ifndef SONGBOX_VERSION
#error "SONGBOX_VERSION comes from the build (project VERSION in CMakeLists.txt)"
#endif

constexpr const char* songboxVersion = SONGBOX_VERSION;

// "songbox-info 1.2.3" on standard output, as --version prints it.
inline void printVersion(const char* toolName) { std::printf("%s %s\n", toolName, songboxVersion); }
