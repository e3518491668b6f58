// A song that ends after a number of passes (songbox_set_repeat_count): the
// frames stop exactly at the end of the last pass, songbox_ended tells it
// while rendering and while playing, and a real module ends where
// songbox-render's one pass ends.
#include <gtest/gtest.h>
#include <songbox/songbox.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_device_test.h"
#include "tests/support/songbox_handle.h"
#include "tests/support/xm_writer.h"
#include "tools/support/wav.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int64_t framesPerRow = 2 * 882;  // speed 2 at 125 bpm, 44100 Hz
constexpr int32_t framesPerBlock = 884;    // the renderer's block at 44100 Hz
constexpr int64_t samplesPerFrame = SONGBOX_CHANNELS;

// Orders of 4 sounding rows at speed 2; the song goes on at restart after its last.
std::vector<uint8_t> passSong(std::vector<uint8_t> orders, int16_t restart) {
    XmModule module;
    module.channels = 1;
    module.speed = 2;
    module.restartPosition = restart;
    module.orders = std::move(orders);
    for (int p = 0; p < 3; ++p) module.patterns.push_back(pattern({row({"C-4 01 .. ..."})}, 4));
    XmInstrument instrument;
    instrument.samples.push_back(
        XmSample{.frames = {0, 60, 100, 60, 0, -60, -100, -60}, .loop = xmLoopForward, .loopStart = 0, .loopLength = 8});
    module.instruments.push_back(instrument);
    return writeXm(module);
}

// Orders 0, 1, 2 and a restart at order 1: the first pass plays 12 rows, each
// later one orders 1 and 2, 8 rows.
TEST(SongboxEnd, RendersThePassesAndNotAFrameMore) {
    SongHandle song = loadSongHandle(passSong({0, 1, 2}, 1));
    struct Case {
        int32_t repeatCount;
        int64_t rows;
    } cases[] = {{0, 12}, {1, 12 + 8}, {3, 12 + 3 * 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.repeatCount);
        ASSERT_EQ(songbox_set_repeat_count(song.get(), c.repeatCount), SONGBOX_OK);
        ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
        const int64_t frames = c.rows * framesPerRow;
        // Up to one frame before the end: the song has not ended.
        EXPECT_EQ(renderFrames(song.get(), frames - 1, 1000).size(), static_cast<size_t>((frames - 1) * samplesPerFrame));
        EXPECT_EQ(songbox_ended(song.get()), 0);
        // A call asking for more gets the last frame, the rest of its buffer untouched.
        std::vector<int16_t> pcm(8 * samplesPerFrame, 12345);
        EXPECT_EQ(songbox_render(song.get(), pcm.data(), 8), 1);
        EXPECT_EQ(std::vector<int16_t>(pcm.begin() + samplesPerFrame, pcm.end()),
                  std::vector<int16_t>(7 * samplesPerFrame, 12345));
        EXPECT_EQ(songbox_ended(song.get()), 1);
        EXPECT_EQ(songbox_render(song.get(), pcm.data(), 8), 0);
        EXPECT_EQ(songbox_ended(song.get()), 1);
        EXPECT_EQ(songbox_time_ms(song.get()), static_cast<int32_t>(frames * 1000 / 44100));
    }
}

// The second pass sounds as the first pass's orders 1 and 2 did.
TEST(SongboxEnd, ALaterPassPlaysTheRestartOrders) {
    SongHandle song = loadSongHandle(passSong({0, 1, 2}, 1));
    ASSERT_EQ(songbox_set_repeat_count(song.get(), 1), SONGBOX_OK);
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    const std::vector<int16_t> pcm = renderFrames(song.get(), 40 * framesPerRow);
    ASSERT_EQ(pcm.size(), static_cast<size_t>(20 * framesPerRow * samplesPerFrame));
    // Past the first note's fade-in, the restart order's rows match.
    const auto rowStart = [&](int64_t row) { return pcm.begin() + row * framesPerRow * samplesPerFrame; };
    const int64_t skip = 256 * samplesPerFrame;
    EXPECT_TRUE(std::equal(rowStart(4) + skip, rowStart(12), rowStart(12) + skip));
}

TEST(SongboxEnd, ForEverRendersPastTheEnd) {
    SongHandle song = loadSongHandle(passSong({0, 1, 2}, 1));
    ASSERT_EQ(songbox_set_repeat_count(song.get(), 0), SONGBOX_OK);
    ASSERT_EQ(songbox_set_repeat_count(song.get(), -1), SONGBOX_OK);
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    const int64_t frames = 100 * framesPerRow;
    EXPECT_EQ(renderFrames(song.get(), frames).size(), static_cast<size_t>(frames * samplesPerFrame));
    EXPECT_EQ(songbox_ended(song.get()), 0);
}

TEST(SongboxEnd, CountsBelowForEverAreRefused) {
    SongHandle song = loadSongHandle(passSong({0}, 0));
    EXPECT_EQ(songbox_set_repeat_count(song.get(), -2), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_set_repeat_count(song.get(), INT32_MIN), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_set_repeat_count(nullptr, 0), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_ended(nullptr), 0);
    EXPECT_EQ(songbox_ended(song.get()), 0);  // not active
    // The refused counts left the default: the song renders on.
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    EXPECT_EQ(renderFrames(song.get(), 10 * framesPerRow).size(), static_cast<size_t>(10 * framesPerRow * samplesPerFrame));
}

// A count changed while the song renders applies from the next start or
// seek; the render under way keeps the one it started with.
TEST(SongboxEnd, ACountAppliesFromTheNextStartOrSeek) {
    SongHandle song = loadSongHandle(passSong({0, 1, 2}, 1));
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    ASSERT_EQ(songbox_set_repeat_count(song.get(), 0), SONGBOX_OK);
    EXPECT_EQ(renderFrames(song.get(), 20 * framesPerRow).size(), static_cast<size_t>(20 * framesPerRow * samplesPerFrame));
    ASSERT_EQ(songbox_seek(song.get(), 1, 0), SONGBOX_OK);
    EXPECT_EQ(renderFrames(song.get(), 20 * framesPerRow).size(), static_cast<size_t>(8 * framesPerRow * samplesPerFrame));
    EXPECT_EQ(songbox_ended(song.get()), 1);
}

// ---- a real module: its end is songbox-render's one pass ------------------

// songbox-render's default render of path at rate, through a WAV file.
WavAudio onePassOfTool(const fs::path& path, int32_t rate) {
    const fs::path wav = fs::temp_directory_path() / ("songbox-end-test-" + std::to_string(getpid()) + ".wav");
    const std::string command = "'" SONGBOX_BUILD_DIR "/songbox-render' '" + path.string() + "' -o '" + wav.string() +
                                "' --rate " + std::to_string(rate);
    const int status = std::system(command.c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    WavAudio audio{};
    EXPECT_TRUE(wavRead(wav.c_str(), &audio)) << command;
    fs::remove(wav);
    return audio;
}

TEST(SongboxEnd, ARealModuleEndsWhereTheRenderToolsPassEnds) {
    const fs::path path = fs::path(SONGBOX_SOURCE_DIR) / "assets/finalman-quickie.xm";
    SongHandle song = loadSongHandleFile(path.string());
    ASSERT_EQ(songbox_set_repeat_count(song.get(), 0), SONGBOX_OK);
    for (int32_t rate : {44100, 48000}) {
        SCOPED_TRACE(rate);
        const WavAudio tool = onePassOfTool(path, rate);
        ASSERT_EQ(tool.rate, rate);
        ASSERT_GT(tool.samples.size(), static_cast<size_t>(rate) * samplesPerFrame);
        ASSERT_EQ(songbox_render_start_rate(song.get(), rate), SONGBOX_OK);
        const std::vector<int16_t> pcm = renderFrames(song.get(), 60 * 60 * int64_t{rate}, 44100);
        EXPECT_EQ(pcm.size(), tool.samples.size());
        EXPECT_TRUE(pcm == tool.samples) << "the same length, other samples";
        EXPECT_EQ(songbox_ended(song.get()), 1);
    }
}

// ---- playing, on the scripted device ---------------------------------------

// One order of 4 rows: 7056 frames, within the device's block 7; block 8 on
// is the silence after the end.
class SongboxEndPlaying : public ScriptedDeviceTest {};

TEST_F(SongboxEndPlaying, EndedOnceTheSilenceAfterTheEndIsHeard) {
    SongHandle song = loadSongHandle(passSong({0}, 0));
    ASSERT_EQ(songbox_set_repeat_count(song.get(), 0), SONGBOX_OK);
    ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
    EXPECT_EQ(songbox_ended(song.get()), 0);
    struct Case {
        int32_t heardBlock;
        int ended;
    } cases[] = {{3, 0}, {7, 0}, {8, 1}, {30, 1}};
    for (const Case& c : cases) {
        scriptedDeviceSetPlayedBytes(uint64_t{4} * framesPerBlock * static_cast<uint64_t>(c.heardBlock));
        const int32_t shownMs = static_cast<int32_t>(std::min<int64_t>((c.heardBlock + 1) * framesPerBlock, 4 * framesPerRow) *
                                                     1000 / 44100);
        // The blocks after the end all show the end's time: ended tells them apart.
        EXPECT_TRUE(eventually([&] {
            return songbox_time_ms(song.get()) == shownMs && songbox_ended(song.get()) == c.ended;
        })) << "block " << c.heardBlock << ": " << songbox_time_ms(song.get()) << " ms, ended "
            << songbox_ended(song.get());
    }
    songbox_stop(song.get());
    EXPECT_EQ(songbox_ended(song.get()), 0);
}

}  // namespace
