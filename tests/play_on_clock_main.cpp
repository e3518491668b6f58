// songbox-play on the scripted device running on the clock: it plays in real
// time without sound hardware, and pauses, so the end-to-end tests see the
// time and the ends of songs move as they would on a sound card.
#include "platform/audio_scripted.h"
#include "tools/play/play_main.h"

int main(int argc, char** argv) {
    scriptedDeviceRunOnClock(true);
    setAudioDevice(&scriptedAudioDevice);
    return songboxPlayMain(argc, argv);
}
