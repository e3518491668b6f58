/*
 * Puts a loader's failure into words. Both loading functions fill a SongLoadFailure and pass it to
 * songLoadReason, the one place where the wording is chosen.
 */
#include "tools/support/load_explained.h"

#include <cstring>

#include "module/loader.h"

namespace {

std::string withSystemError(const char* what, int systemError) {
    // An error number of 0 means there is no system text to add, so the words stand alone.
    return systemError != 0 ? std::string(what) + ": " + std::strerror(systemError) : what;
}

}  // namespace

std::string songLoadReason(const SongLoadFailure& failure) {
    switch (failure.problem) {
        case SongLoadProblem::cannotOpen: return withSystemError("cannot open", failure.systemError);
        case SongLoadProblem::cannotRead: return withSystemError("cannot read", failure.systemError);
        case SongLoadProblem::notXm: return "not an XM module";
        case SongLoadProblem::beyondLimits:
            // limit may be null, and a null pointer must not be appended to a string.
            return failure.limit ? std::string("refused by a limit: ") + failure.limit : "refused by a limit";
        case SongLoadProblem::outOfMemory: return "out of memory";
        case SongLoadProblem::none: break;
    }
    return "no problem";
}

std::string songLoadBytesReason(const uint8_t* data, size_t size) {
    SongLoadFailure failure{};
    if (Song* song = songLoadBytes(data, size, nullptr, &failure)) {
        // The loader takes them: what failed was the memory for the library's handle.
        songRelease(song);
        // A load that succeeds brings no reason of its own, so one is made here for songLoadReason
        // to word.
        failure = SongLoadFailure{SongLoadProblem::outOfMemory, nullptr, 0};
    }
    return songLoadReason(failure);
}

Song* songLoadFileExplained(const char* path, std::string* reason) {
    SongLoadFailure failure{};
    Song* song = songLoadFile(path, nullptr, &failure);
    // On success *reason keeps whatever it held before.
    if (!song) *reason = songLoadReason(failure);
    return song;
}
