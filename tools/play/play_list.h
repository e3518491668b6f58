// The order in which songbox-play goes through its files: forward, back on
// request, round again with --loop, and past the files that did not load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct PlayList {
    int32_t current = 0;       // index of the file playing or about to be loaded
    bool loop = false;         // after the last file comes the first again
    std::vector<bool> failed;  // one per file: it did not load, and is passed over from then on
};

PlayList playListMake(int32_t count, bool loop);
// Moves to the next file not known to fail. False at the end of the list
// (without loop) or when every file has failed; current then stays.
bool playListNext(PlayList* list);
// Moves to the previous file not known to fail; at the first one without
// loop (or when no other is left) it stays there, so that the song starts
// again.
void playListPrevious(PlayList* list);
// Where to go when the current file does not load: marks it and moves on in
// the direction the list was going. False when no file is left to try.
bool playListSkipFailed(PlayList* list, bool backwards);
