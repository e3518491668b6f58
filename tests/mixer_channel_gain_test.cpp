// Channel gains at the mixer, on a sequencer and its mixer with no output
// part: a channel at gain 0 leaves the mix as a mix of the other channels'
// voices alone once its volume ramp is over, and a channel at a lower gain
// gives its voices the song's gains scaled down, as integers.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "mixer/channel_gain.h"
#include "mixer/mixer.h"
#include "mixer/volume_ramp.h"
#include "module/song.h"
#include "sequencer/sequencer.h"
#include "tests/support/layered_tune.h"
#include "tests/support/memory_stream.h"
#include "tests/support/test_sequencer.h"

namespace {

constexpr int channelCount = layeredTuneChannels;
constexpr int tickCount = 60;  // ten rows at speed 6

struct GainChange {
    int tick;      // the tick within which it is made...
    int offset;    // ...this many frames into it, between two mixer calls
    int channel;
    int32_t gain;  // 0..channelGainUnit
};

// The frames of each tick and, after each tick, the gains of each channel's two voices.
struct Playthrough {
    std::vector<MixFrame> frames;
    int64_t lastChangeFrame = 0;
    // gains[tick][channel]: left and right of voice channel, then of its partner
    std::vector<std::vector<std::vector<int32_t>>> gains;
};

std::vector<int32_t> voiceGains(const Mixer& mixer, int channel) {
    const Voice& voice = mixer.voices[channel];
    const Voice& partner = mixer.voices[channel + partnerVoiceOffset];
    return {voice.leftGain, voice.rightGain, partner.leftGain, partner.rightGain};
}

// Mixes the next frames into to: of every voice, or, when heard is given,
// only of those channels' voices (on a copy of the mixer; the song's own
// voices are moved on as ever).
void mixSpan(Mixer* mixer, MixFrame* to, int frames, const std::set<int>* heard) {
    if (!heard) {
        mixVoices(mixer, to, frames);
        return;
    }
    Mixer others = *mixer;
    for (int channel = 0; channel < channelCount; ++channel) {
        if (heard->count(channel)) continue;
        stopVoice(others.voices[channel]);
        stopVoice(others.voices[channel + partnerVoiceOffset]);
    }
    mixVoices(&others, to, frames);
    std::vector<MixFrame> scratch(static_cast<size_t>(frames), MixFrame{0.0f, 0.0f});
    mixVoices(mixer, scratch.data(), frames);
}

// Plays the song tick by tick from its start. The mixer calls are cut where
// the changes are made (a cut inside a ramp moves the ramp's rounding), and
// the changes are applied unless heard is given.
Playthrough play(Song* song, const std::vector<GainChange>& changes, const std::set<int>* heard = nullptr) {
    Sequencer* sequencer = testSequencer();
    Mixer* mixer = &sequencer->mixer;
    channelGainsReset(mixer);
    sequencerReset(sequencer, song);
    Playthrough run;
    for (int tick = 0; tick < tickCount; ++tick) {
        song->tickHandler(sequencer);
        const int frames = song->samplesPerTick;
        const size_t start = run.frames.size();
        run.frames.resize(start + static_cast<size_t>(frames), MixFrame{0.0f, 0.0f});
        int done = 0;
        for (const GainChange& change : changes) {
            if (change.tick != tick) continue;
            mixSpan(mixer, run.frames.data() + start + done, change.offset - done, heard);
            done = change.offset;
            if (!heard) mixerSetChannelGain(mixer, change.channel, change.gain);
            run.lastChangeFrame = static_cast<int64_t>(start) + change.offset;
        }
        mixSpan(mixer, run.frames.data() + start + done, frames - done, heard);
        run.gains.emplace_back();
        for (int channel = 0; channel < channelCount; ++channel) run.gains.back().push_back(voiceGains(*mixer, channel));
    }
    channelGainsReset(mixer);
    return run;
}

// The first frame from first on where the two runs differ, or -1.
int64_t firstDifference(const std::vector<MixFrame>& a, const std::vector<MixFrame>& b, int64_t first) {
    for (size_t i = static_cast<size_t>(first); i < a.size() && i < b.size(); ++i)
        if (a[i].left != b[i].left || a[i].right != b[i].right) return static_cast<int64_t>(i);
    return a.size() == b.size() ? -1 : static_cast<int64_t>(std::min(a.size(), b.size()));
}

class ChannelGainTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(song); }
    SongPtr song{loadSongFromBytes(layeredTune())};
};

// Muting takes exactly the channel's voices out: once the ramp that follows
// the last change is over, the mix is that of the channels still heard,
// bit for bit; before the first change it is the whole song's.
TEST_F(ChannelGainTest, MutedChannelsLeaveTheMixOfTheOthers) {
    struct Case {
        const char* what;
        std::vector<GainChange> changes;
        std::set<int> heard;  // after the last change
    };
    // Changes in one tick in order of offset; ticks of 882 frames, six to a row.
    const Case cases[] = {
        {"channel 0 from the start", {{0, 0, 0, 0}}, {1, 2, 3}},
        {"channel 2 in the middle of a note", {{15, 300, 2, 0}}, {0, 1, 3}},
        {"channel 1 on the tick of its new note", {{18, 0, 1, 0}}, {0, 2, 3}},
        {"channel 1 in the ramp of its new note", {{18, 50, 1, 0}}, {0, 2, 3}},
        {"channel 3 in its volume slide, within another channel's ramp", {{30, 70, 3, 0}}, {0, 1, 2}},
        {"two channels, one after the other", {{7, 0, 0, 0}, {25, 881, 3, 0}}, {1, 2}},
        {"every channel", {{10, 5, 0, 0}, {10, 5, 1, 0}, {10, 5, 2, 0}, {10, 5, 3, 0}}, {}},
        {"every channel, then channel 2 back",
         {{10, 0, 0, 0}, {10, 0, 1, 0}, {10, 0, 2, 0}, {10, 0, 3, 0}, {30, 400, 2, channelGainUnit}},
         {2}},
        {"channel 1 muted and unmuted", {{12, 0, 1, 0}, {40, 0, 1, channelGainUnit}}, {0, 1, 2, 3}},
    };
    const std::set<int> all = {0, 1, 2, 3};
    const Playthrough whole = play(song.get(), {});
    const int32_t rampLength = testMixer()->rampLength;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Playthrough changed = play(song.get(), c.changes);
        const Playthrough heard = play(song.get(), c.changes, &c.heard);
        ASSERT_EQ(changed.frames.size(), whole.frames.size());
        const GainChange& first = c.changes.front();
        const int64_t firstChange = static_cast<int64_t>(first.tick) * song->samplesPerTick + first.offset;
        const int64_t settled = changed.lastChangeFrame + rampLength;
        const int64_t before = firstDifference(changed.frames, whole.frames, 0);
        EXPECT_TRUE(before == -1 || before >= firstChange) << "frame " << before << " changed before the change";
        EXPECT_EQ(firstDifference(changed.frames, heard.frames, settled), -1) << "from frame " << settled;
        if (c.heard != all) {
            EXPECT_NE(firstDifference(heard.frames, whole.frames, settled), -1) << "the muted channels are heard";
        }
        if (c.heard.empty()) {
            for (size_t i = static_cast<size_t>(settled); i < changed.frames.size(); ++i)
                ASSERT_TRUE(changed.frames[i].left == 0.0f && changed.frames[i].right == 0.0f) << "frame " << i;
        }
    }
}

// A channel at a lower gain gives both its voices the song's gains scaled
// down and truncated, on every later tick (new notes, slides and pans
// included); the other channels keep the song's own.
TEST_F(ChannelGainTest, AChannelsGainScalesItsVoicesGains) {
    struct Case {
        const char* what;
        int32_t gain;
        int32_t numerator, denominator;  // the expected share of each gain
    };
    const Case cases[] = {
        {"half", channelGainUnit / 2, 1, 2},
        {"a quarter", channelGainUnit / 4, 1, 4},
        {"three quarters", channelGainUnit * 3 / 4, 3, 4},
        {"none", 0, 0, 1},
        {"all", channelGainUnit, 1, 1},
    };
    constexpr int changedChannel = 1;
    constexpr int changeTick = 4;
    const Playthrough whole = play(song.get(), {});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Playthrough changed = play(song.get(), {{changeTick, 0, changedChannel, c.gain}});
        for (int tick = 0; tick < tickCount; ++tick) {
            for (int channel = 0; channel < channelCount; ++channel) {
                std::vector<int32_t> expected = whole.gains[tick][channel];
                if (channel == changedChannel && tick >= changeTick)
                    for (int32_t& gain : expected) gain = gain * c.numerator / c.denominator;
                ASSERT_EQ(changed.gains[tick][channel], expected) << "tick " << tick << " channel " << channel;
            }
        }
    }
}

// A change reaches the voices at once, before any tick: the gains of the
// voices already sounding are rescaled, and back at gain 1 they are the
// song's again.
TEST_F(ChannelGainTest, AChangeRescalesTheVoicesSoundingNow) {
    Sequencer* sequencer = testSequencer();
    Mixer* mixer = &sequencer->mixer;
    sequencerReset(sequencer, song.get());
    for (int tick = 0; tick < 13; ++tick) song->tickHandler(sequencer);  // a new note on channel 0 at tick 12
    const std::vector<int32_t> own = voiceGains(*mixer, 0);
    ASSERT_NE(own, std::vector<int32_t>(4, 0));
    mixerSetChannelGain(mixer, 0, channelGainUnit / 2);
    std::vector<int32_t> halved = own;
    for (int32_t& gain : halved) gain /= 2;
    EXPECT_EQ(voiceGains(*mixer, 0), halved);
    mixerSetChannelGain(mixer, 0, 0);
    EXPECT_EQ(voiceGains(*mixer, 0), std::vector<int32_t>(4, 0));
    mixerSetChannelGain(mixer, 0, channelGainUnit);
    EXPECT_EQ(voiceGains(*mixer, 0), own);
    channelGainsReset(mixer);
}

}  // namespace
