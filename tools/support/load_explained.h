// Loading a module file as the players do, with the reason in words when it
// does not load: what songbox-play says about a file it skips, and what
// songbox-pack says about a song it refuses.
#pragma once

#include <string>

#include "module/song.h"

// Loads the module at path through the tools' file stream (registering it).
// Null when it does not load; then *reason says why, in one of these forms:
//   "cannot open: No such file or directory"   (or "cannot read: ..." with errno's text)
//   "not an XM module"
//   "refused by a limit: more than 32 channels"
//   "out of memory"
Song* songLoadFileExplained(const char* path, std::string* reason);
