#include "module/song_free.h"

#include "module/song_release.h"
// songFree waits on its engine's render flag and stops its output before the song goes.
#include "output/render.h"

bool songFree(Engine* engine, Song* song) {
    if (!song) return false;
    // Spin rather than sleep: the render thread leaves a block within milliseconds.
    while (renderIsBusy(engine)) {
    }
    playStop(engine);
    songRelease(song);
    return true;
}
