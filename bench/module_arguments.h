// The command line the corpus benchmarks share: module paths, and
// "--rounds N", how many times each is timed (the fastest counts).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

struct ModuleArguments {
    int rounds;
    std::vector<std::filesystem::path> modules;  // none given: the caller takes the corpus
};

// False, with a line on standard error naming program, when the rounds are below 1.
inline bool readModuleArguments(const char* program, int argc, char** argv, int defaultRounds,
                                ModuleArguments* arguments) {
    arguments->rounds = defaultRounds;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) arguments->rounds = std::atoi(argv[++i]);
        else arguments->modules.emplace_back(argv[i]);
    }
    if (arguments->rounds >= 1) return true;
    std::fprintf(stderr, "%s: --rounds takes a count of 1 or more\n", program);
    return false;
}
