// songbox_set_channel_mute and songbox_set_channel_volume on the render
// calls: a change made while the song renders is heard from the next block,
// and once the channels' ramps are over the render is, bit for bit, the one
// with the same settings from the start; settings that come to volume 1 leave
// the render as it was; they stay from start to start and through a seek;
// and the refusals.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

#include "mixer/volume_ramp.h"
#include "output/settings.h"
#include "tests/support/layered_tune.h"
#include "tests/support/songbox_handle.h"

namespace {

constexpr int64_t renderedFrames = 60000;  // the notes of the tune's first eight rows, and more
const int32_t blockFrames = blockFramesAt(SONGBOX_SAMPLE_RATE);
constexpr int32_t rampFrames = rampLengthAt(SONGBOX_SAMPLE_RATE);

// One setting of one channel: a mute (volume < 0) or a volume.
struct Control {
    int channel;
    int muted;
    double volume;  // ignored for a mute
};

constexpr double asMute = -1.0;

void apply(songbox_song* song, const std::vector<Control>& controls) {
    for (const Control& control : controls) {
        const int status = control.volume == asMute ? songbox_set_channel_mute(song, control.channel, control.muted)
                                                    : songbox_set_channel_volume(song, control.channel, control.volume);
        ASSERT_EQ(status, SONGBOX_OK) << songbox_status_text(status);
    }
}

// The song rendered from its start with the settings made before it starts.
std::vector<int16_t> renderWith(const std::vector<Control>& controls, int64_t frames = renderedFrames) {
    SongHandle song = loadSongHandle(layeredTune());
    apply(song.get(), controls);
    EXPECT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    return renderFrames(song.get(), frames);
}

std::vector<int16_t> framesFrom(const std::vector<int16_t>& pcm, int64_t first, int64_t end) {
    return {pcm.begin() + first * SONGBOX_CHANNELS, pcm.begin() + end * SONGBOX_CHANNELS};
}

bool silentFrom(const std::vector<int16_t>& pcm, int64_t first) {
    for (size_t i = static_cast<size_t>(first) * SONGBOX_CHANNELS; i < pcm.size(); ++i)
        if (pcm[i] != 0) return false;
    return true;
}

// The first block rendered after the caller has had frame frames.
int64_t nextBlockStart(int64_t frame) { return (frame + blockFrames - 1) / blockFrames * blockFrames; }

std::vector<Control> muteAll(int muted) {
    std::vector<Control> controls;
    for (int channel = 0; channel < layeredTuneChannels; ++channel) controls.push_back({channel, muted, asMute});
    return controls;
}

// Settings made after the song has given `at` frames: up to the next block
// the render is the untouched one; from the end of the ramp after it, the
// render with those settings from the start.
TEST(SongboxChannelControls, AChangeIsHeardFromTheNextBlockAsFromTheStart) {
    struct Case {
        const char* what;
        std::vector<Control> before;  // made before the start
        int64_t at;                   // frames given before the change
        std::vector<Control> change;
        std::vector<Control> fromStart;  // the same settings, made before the start
        bool silent;                      // the render with them is silence
    };
    const std::vector<Control> allMuted = muteAll(1);
    std::vector<Control> allButTwoMuted = allMuted;
    allButTwoMuted[2].muted = 0;
    const Case cases[] = {
        {"channel 1 muted at a block's start", {}, 10 * blockFrames, {{1, 1, asMute}}, {{1, 1, asMute}}, false},
        {"channel 2 muted within a block", {}, 17 * blockFrames + 333, {{2, 1, asMute}}, {{2, 1, asMute}}, false},
        {"channel 0 at volume 0.5", {}, 8 * blockFrames, {{0, 0, 0.5}}, {{0, 0, 0.5}}, false},
        {"channel 3 at volume 0", {}, 30 * blockFrames + 1, {{3, 0, 0.0}}, {{3, 0, 0.0}}, false},
        {"channel 0 at 0.25 and channel 2 muted", {}, 5 * blockFrames, {{0, 0, 0.25}, {2, 1, asMute}},
         {{0, 0, 0.25}, {2, 1, asMute}}, false},
        {"every channel muted", {}, 12 * blockFrames + 700, allMuted, allMuted, true},
        {"channel 2 unmuted when all were", allMuted, 20 * blockFrames, {{2, 0, asMute}}, allButTwoMuted, false},
        {"channel 1 back to volume 1", {{1, 0, 0.3}}, 25 * blockFrames, {{1, 0, 1.0}}, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<int16_t> untouched = renderWith(c.before);
        const std::vector<int16_t> expected = renderWith(c.fromStart);
        ASSERT_EQ(expected.size(), static_cast<size_t>(renderedFrames) * SONGBOX_CHANNELS);
        SongHandle song = loadSongHandle(layeredTune());
        apply(song.get(), c.before);
        ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
        std::vector<int16_t> pcm = renderFrames(song.get(), c.at, 1000);
        apply(song.get(), c.change);
        const std::vector<int16_t> rest = renderFrames(song.get(), renderedFrames - c.at, 1000);
        pcm.insert(pcm.end(), rest.begin(), rest.end());
        ASSERT_EQ(pcm.size(), expected.size());

        const int64_t heard = nextBlockStart(c.at);
        const int64_t settled = heard + rampFrames;
        EXPECT_EQ(framesFrom(pcm, 0, heard), framesFrom(untouched, 0, heard)) << "before the next block";
        EXPECT_EQ(framesFrom(pcm, settled, renderedFrames), framesFrom(expected, settled, renderedFrames))
            << "after the ramp";
        EXPECT_NE(framesFrom(pcm, heard, renderedFrames), framesFrom(untouched, heard, renderedFrames))
            << "the change is heard";
        EXPECT_EQ(silentFrom(pcm, settled), c.silent);
    }
}

// Settings that come to every channel at volume 1, unmuted, are today's
// render, bit for bit: before the start, or undone before the next block.
TEST(SongboxChannelControls, AtVolumeOneTheRenderIsUnchanged) {
    struct Case {
        const char* what;
        std::vector<Control> before;
        std::vector<Control> midway;  // made after the first ten blocks
    };
    std::vector<Control> allAtOne;
    for (int channel = 0; channel < layeredTuneChannels; ++channel) allAtOne.push_back({channel, 0, 1.0});
    std::vector<Control> mutedAndBack = muteAll(1);
    for (const Control& control : muteAll(0)) mutedAndBack.push_back(control);
    const Case cases[] = {
        {"every channel set to 1", allAtOne, {}},
        {"muted and unmuted before the start", mutedAndBack, {}},
        {"volume 0.5 and back to 1 before the start", {{3, 0, 0.5}, {3, 0, 1.0}}, {}},
        {"muted and unmuted between two blocks", {}, mutedAndBack},
        {"volume 0.1 and back between two blocks", {}, {{1, 0, 0.1}, {1, 0, 1.0}}},
    };
    const std::vector<int16_t> untouched = renderWith({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SongHandle song = loadSongHandle(layeredTune());
        apply(song.get(), c.before);
        ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
        std::vector<int16_t> pcm = renderFrames(song.get(), 10 * blockFrames);
        apply(song.get(), c.midway);
        const std::vector<int16_t> rest = renderFrames(song.get(), renderedFrames - 10 * blockFrames);
        pcm.insert(pcm.end(), rest.begin(), rest.end());
        EXPECT_EQ(pcm, untouched);
    }
}

// The settings belong to the song, not to one start: a new start and a seek
// play with them from their first frame.
TEST(SongboxChannelControls, SettingsStayFromStartToStartAndThroughASeek) {
    const std::vector<Control> settings = {{1, 1, asMute}, {3, 0, 0.5}};
    const std::vector<int16_t> expected = renderWith(settings);
    SongHandle song = loadSongHandle(layeredTune());
    apply(song.get(), settings);
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start == 0 ? "first start" : "second start");
        ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
        EXPECT_EQ(renderFrames(song.get(), renderedFrames), expected);
        songbox_stop(song.get());
    }
    // A seek made right after a change: the render from the start with it, at the target.
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    renderFrames(song.get(), 5000);
    ASSERT_EQ(songbox_set_channel_mute(song.get(), 1, 0), SONGBOX_OK);
    ASSERT_EQ(songbox_set_channel_mute(song.get(), 0, 1), SONGBOX_OK);
    constexpr int32_t seekMs = 401;  // a few frames into a block: a ramp there would be heard
    const int64_t target = int64_t{seekMs} * SONGBOX_SAMPLE_RATE / 1000;
    ASSERT_EQ(songbox_seek_ms(song.get(), seekMs), SONGBOX_OK);
    const std::vector<int16_t> seeked = renderWith({{0, 1, asMute}, {3, 0, 0.5}});
    EXPECT_EQ(renderFrames(song.get(), renderedFrames - target), framesFrom(seeked, target, renderedFrames));
}

TEST(SongboxChannelControls, TheReadersGiveWhatWasSet) {
    SongHandle song = loadSongHandle(layeredTune());
    for (int channel = 0; channel < layeredTuneChannels; ++channel) {
        EXPECT_EQ(songbox_channel_muted(song.get(), channel), 0);
        EXPECT_EQ(songbox_channel_volume(song.get(), channel), 1.0);
    }
    constexpr double step = 1.0 / 65536;
    for (double volume : {0.0, 0.3, 0.5, 0.999, 1.0}) {
        ASSERT_EQ(songbox_set_channel_volume(song.get(), 2, volume), SONGBOX_OK);
        EXPECT_EQ(songbox_channel_volume(song.get(), 2), std::round(volume / step) * step) << volume;
    }
    ASSERT_EQ(songbox_set_channel_mute(song.get(), 2, 7), SONGBOX_OK);
    EXPECT_EQ(songbox_channel_muted(song.get(), 2), 1);
    EXPECT_EQ(songbox_channel_volume(song.get(), 2), 1.0) << "a mute keeps the volume";
    ASSERT_EQ(songbox_set_channel_mute(song.get(), 2, 0), SONGBOX_OK);
    EXPECT_EQ(songbox_channel_muted(song.get(), 2), 0);
    EXPECT_EQ(songbox_channel_muted(song.get(), 1), 0) << "other channels untouched";
}

// Each refusal leaves every setting as it was.
TEST(SongboxChannelControls, BadArgumentsAreRefused) {
    SongHandle song = loadSongHandle(layeredTune());
    songbox_song* const none = nullptr;
    songbox_song* const some = song.get();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        std::function<double()> call;
    };
    const Case cases[] = {
        {"mute of no song", [&] { return songbox_set_channel_mute(none, 0, 1); }},
        {"volume of no song", [&] { return songbox_set_channel_volume(none, 0, 0.5); }},
        {"muted of no song", [&] { return songbox_channel_muted(none, 0); }},
        {"volume read of no song", [&] { return songbox_channel_volume(none, 0); }},
        {"mute of channel -1", [&] { return songbox_set_channel_mute(some, -1, 1); }},
        {"mute past the song's channels", [&] { return songbox_set_channel_mute(some, layeredTuneChannels, 1); }},
        {"mute of channel 32", [&] { return songbox_set_channel_mute(some, 32, 1); }},
        {"volume of channel -1", [&] { return songbox_set_channel_volume(some, -1, 0.5); }},
        {"volume past the song's channels", [&] { return songbox_set_channel_volume(some, layeredTuneChannels, 0.5); }},
        {"volume below 0", [&] { return songbox_set_channel_volume(some, 0, -0.01); }},
        {"volume above 1", [&] { return songbox_set_channel_volume(some, 0, 1.01); }},
        {"volume NaN", [&] { return songbox_set_channel_volume(some, 0, nan); }},
        {"volume infinite", [&] { return songbox_set_channel_volume(some, 0, infinity); }},
        {"muted past the song's channels", [&] { return songbox_channel_muted(some, layeredTuneChannels); }},
        {"volume read of channel -1", [&] { return songbox_channel_volume(some, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.call(), SONGBOX_ERROR_ARGUMENT);
        for (int channel = 0; channel < layeredTuneChannels; ++channel) {
            EXPECT_EQ(songbox_channel_muted(some, channel), 0);
            EXPECT_EQ(songbox_channel_volume(some, channel), 1.0);
        }
    }
}

}  // namespace
