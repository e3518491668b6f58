// Why a module did not load, for a message to the user.
#pragma once

enum class SongLoadProblem { none, cannotOpen, notXm, beyondLimits, outOfMemory };

struct SongLoadFailure {
    SongLoadProblem problem;
    const char* limit;  // beyondLimits: which limit, in words ("more than 32 channels"); null otherwise
};
