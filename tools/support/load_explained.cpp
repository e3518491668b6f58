#include "tools/support/load_explained.h"

#include <cstring>

#include "module/loader.h"
#include "tools/support/file_stream.h"

namespace {

// The file stream's own error comes first: a file that cannot be read also
// looks like one that is not a module to the loader.
std::string loadReason(const SongLoadFailure& failure) {
    if (int error = fileStreamError())
        return std::string(fileStreamOpenFailed() ? "cannot open: " : "cannot read: ") + std::strerror(error);
    switch (failure.problem) {
        case SongLoadProblem::notXm: return "not an XM module";
        case SongLoadProblem::beyondLimits:
            return failure.limit ? std::string("refused by a limit: ") + failure.limit : "refused by a limit";
        case SongLoadProblem::cannotOpen: return "cannot open";
        default: return "out of memory";
    }
}

}  // namespace

Song* songLoadFileExplained(const char* path, std::string* reason) {
    useFileStream();
    SongLoadFailure failure{};
    Song* song = songLoadExplained(path, nullptr, &failure);
    if (!song) *reason = loadReason(failure);
    return song;
}
