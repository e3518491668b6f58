// Loading a module file as every tool does, with the reason in words when it
// does not load: what songbox-info, songbox-render, songbox-play and
// songbox-pack say about a file, as "TOOL: 'PATH': REASON".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "module/load_failure.h"
#include "module/song.h"

// Loads the module at path (songLoadFile). Null when it does not load; then
// *reason says why, in one of these forms:
//   "cannot open: No such file or directory"   (or "cannot read: ..." with errno's text)
//   "not an XM module"
//   "refused by a limit: more than 32 channels"
//   "out of memory"
Song* songLoadFileExplained(const char* path, std::string* reason);

// The words for one failure, as above.
std::string songLoadReason(const SongLoadFailure& failure);

// Why the bytes of a module that the library's calls refused do not load, in
// the words above. The calls give a status only, which does not say which
// limit, so the loader reads the bytes again to tell.
std::string songLoadBytesReason(const uint8_t* data, size_t size);
