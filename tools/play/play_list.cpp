#include "tools/play/play_list.h"

namespace {

int32_t fileCount(const PlayList* list) { return static_cast<int32_t>(list->failed.size()); }

// The index step files away from current, wrapped with loop; -1 off the list.
int32_t stepped(const PlayList* list, int32_t step) {
    int32_t index = list->current + step;
    if (index >= 0 && index < fileCount(list)) return index;
    if (!list->loop) return -1;
    return (index % fileCount(list) + fileCount(list)) % fileCount(list);
}

// The first file not known to fail, going by direction (+1 or -1) from
// current; -1 when there is none before the end (or round the whole list).
int32_t findUsable(const PlayList* list, int32_t direction) {
    for (int32_t step = 1; step <= fileCount(list); ++step) {
        int32_t index = stepped(list, step * direction);
        if (index < 0) return -1;
        if (!list->failed[index]) return index;
    }
    return -1;
}

}  // namespace

PlayList playListMake(int32_t count, bool loop) {
    PlayList list;
    list.loop = loop;
    list.failed.assign(static_cast<size_t>(count), false);
    return list;
}

bool playListNext(PlayList* list) {
    int32_t index = findUsable(list, +1);
    if (index < 0) return false;
    list->current = index;
    return true;
}

void playListPrevious(PlayList* list) {
    int32_t index = findUsable(list, -1);
    if (index >= 0) list->current = index;
}

bool playListSkipFailed(PlayList* list, bool backwards) {
    list->failed[list->current] = true;
    if (backwards) {
        int32_t index = findUsable(list, -1);
        if (index >= 0) {
            list->current = index;
            return true;
        }
    }
    return playListNext(list);
}
