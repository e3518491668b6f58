// Why a module did not load: one cause per failure, which the library turns
// into its status and the tools into their words.
#pragma once

enum class SongLoadProblem { none, cannotOpen, cannotRead, notXm, beyondLimits, outOfMemory };

struct SongLoadFailure {
    SongLoadProblem problem;
    const char* limit;  // beyondLimits: which limit, in words ("more than 32 channels"); null otherwise
    int systemError;    // cannotOpen, cannotRead: errno's value when the system told it; 0 otherwise
};
