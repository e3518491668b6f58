/*
 * Keeps one Sequencer for the tests, made on the first call, and gives access to it and to its
 * mixer.
 */
#include "tests/support/test_sequencer.h"

#include <memory>

#include "mixer/channel_gain.h"
#include "mixer/mix_rate.h"

Sequencer* testSequencer() {
    static const std::unique_ptr<Sequencer> sequencer = [] {
        auto made = std::make_unique<Sequencer>();
        // Runs once only: later calls do not restore the rate or gains.
        mixRateSet(&made->mixer, defaultMixRate);
        channelGainsReset(&made->mixer);
        return made;
    }();
    return sequencer.get();
}

Mixer* testMixer() { return &testSequencer()->mixer; }

Sequencer* sequencerFor(Song* song) {
    Sequencer* sequencer = testSequencer();
    sequencer->song = song;
    return sequencer;
}
