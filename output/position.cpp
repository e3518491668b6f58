// The position of the audio being heard: the record of the block the device
// is playing, written when that block was rendered one pass of the ring ago.
#include "output/play.h"
#include "output/ring.h"

namespace {

BlockInfo shownRecord(const Song* song) {
    if (!song || !blockInfo) return {};
    return readShownBlock(blockInfoLoad);
}

}  // namespace

int getOrder(const Song* song) { return shownRecord(song).order; }
int getRow(const Song* song) { return shownRecord(song).row; }
int32_t getTimeMs(const Song* song) { return shownRecord(song).timeMs; }
bool getEnded(const Song* song) { return shownRecord(song).ended; }
