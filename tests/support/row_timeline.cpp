#include "tests/support/row_timeline.h"
#include "tests/support/test_engine.h"

#include <algorithm>

#include "output/offline.h"

namespace {

// The timeline being recorded and the handler the song had: the tick
// handler takes nothing but the sequencer.
std::vector<RowStart>* recording = nullptr;
TickHandler wrappedHandler = nullptr;

void recordingTick(Sequencer* sequencer) {
    const Song* song = sequencer->song;
    const bool rowTick = song->tick == 0;
    const int64_t frame = song->renderedFrames;
    wrappedHandler(sequencer);
    if (rowTick) recording->push_back({frame, song->order, song->row});
}

}  // namespace

std::vector<RowStart> rowTimeline(Song* song, int64_t capFrames) {
    constexpr int32_t stepFrames = 4096;
    std::vector<RowStart> rows;
    recording = &rows;
    wrappedHandler = song->tickHandler;
    song->tickHandler = recordingTick;
    const int32_t passes = song->passesToPlay;
    song->passesToPlay = 1;
    sequenceOfflineStart(testEngine(), song);
    while (!song->ended && song->renderedFrames < capFrames)
        sequenceOfflineFrames(&testEngine()->sequencer,
                              static_cast<int32_t>(std::min<int64_t>(stepFrames, capFrames - song->renderedFrames)));
    // The tick that ends the pass runs, but none of its frames: it is the next pass's.
    const int64_t end = song->renderedFrames;
    std::erase_if(rows, [end](const RowStart& start) { return start.frame >= end; });
    song->tickHandler = wrappedHandler;
    song->passesToPlay = passes;
    recording = nullptr;
    return rows;
}

std::string rowStartText(const RowStart& start) {
    return std::to_string(start.frame) + " " + std::to_string(start.order) + " " + std::to_string(start.row);
}
