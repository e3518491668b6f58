// The public calls of include/songbox: loading from a file, memory and the
// caller's stream; rendering in any chunking; the position; playback on the
// scripted device. Modules are built in code; the
// comparison with songbox-render's bytes is in the install test.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_device_test.h"
#include "tests/support/xm_writer.h"

// The function is compiled as C, so its name must be declared with C linkage; with a C++ mangled
// name the link would fail.
extern "C" int songboxHeaderCompilesAsC(void);  // api_songbox_c_check.c

namespace {

using namespace std::chrono_literals;

// A tick lasts 2.5 / bpm seconds: 44100 x 2.5 / 125 = 882 frames, and six of them make 5292.
constexpr int32_t framesPerRow = 5292;      // speed 6 at 125 bpm: 6 ticks of 882 frames
// Two frames longer than a tick at 125 bpm, so blocks and rows do not line up and the position
// tests have to work out which block holds a frame.
constexpr int32_t framesPerBlock = 884;     // the renderer's block at 44100 Hz
constexpr int32_t framesPerPattern = 64 * framesPerRow;

// Lets a unique_ptr free the song through the public call, also when a test leaves early at a
// failed ASSERT. An empty handle calls nothing.
struct SongFreer {
    void operator()(songbox_song* song) const { songbox_free(song); }
};
using SongHandle = std::unique_ptr<songbox_song, SongFreer>;

// Two orders of a looped saw on channel 1, a new note every 8 rows.
std::vector<uint8_t> tuneBytes(int16_t bpm = 125) {
    XmModule module;
    module.bpm = bpm;
    module.orders = {0, 1};
    std::vector<std::vector<Cell>> rows;
    // Notes fall on rows 0, 8, 16 and so on to 56; the other three channels stay empty.
    for (int r = 0; r < 64; ++r) rows.push_back(row({r % 8 == 0 ? "C-4 01 .. ..." : "...", "...", "...", "..."}));
    module.patterns = {pattern(rows), pattern({row({"G-4 01 .. ...", "...", "...", "..."})})};
    XmInstrument instrument;
    std::vector<int32_t> saw;
    // Runs from -128 to 31 x 8 - 128 = 120, which stays within a signed byte. The loop below
    // covers all 32 frames, so the note keeps sounding.
    for (int i = 0; i < 32; ++i) saw.push_back(i * 8 - 128);
    instrument.samples.push_back(XmSample{.frames = saw, .loop = xmLoopForward, .loopStart = 0, .loopLength = 32});
    module.instruments.push_back(instrument);
    return writeXm(module);
}

SongHandle loadBytes(const std::vector<uint8_t>& bytes) {
    songbox_song* song = nullptr;
    // EXPECT and not ASSERT, because ASSERT cannot be used in a function that returns a value.
    // After a failed load the caller gets an empty handle.
    EXPECT_EQ(songbox_load_memory(bytes.data(), bytes.size(), &song), SONGBOX_OK);
    return SongHandle(song);
}

// Renders frames from the start, in chunks of the given sizes taken in turn.
std::vector<int16_t> renderChunked(songbox_song* song, int32_t frames, const std::vector<int32_t>& chunks) {
    // Starting again takes the song back to its first frame, which is why one song can be rendered
    // repeatedly and the results compared.
    EXPECT_EQ(songbox_render_start(song), SONGBOX_OK);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    int32_t done = 0;
    // The sizes are used in a cycle until all frames are done. A size of 0 is allowed, but at
    // least one must be positive or the loop would not end. With frames at 0 the song is started
    // and nothing is rendered.
    for (size_t i = 0; done < frames; ++i) {
        // The last chunk is cut to what is left: 8963 frames in chunks of 512 take 17 full chunks,
        // 8704 frames, and then one of 259.
        int32_t count = std::min(chunks[i % chunks.size()], frames - done);
        // A frame is two interleaved samples, left and right, so the write offset is twice the
        // frame count. A short count from the library would be a failure here.
        EXPECT_EQ(songbox_render(song, pcm.data() + done * 2, count), count);
        done += count;
    }
    return pcm;
}

// ---- loading -------------------------------------------------------------

// A stream over bytes with the caller's own functions, counting its reads.
struct CountingStream {
    std::vector<uint8_t> bytes;
    int32_t position = 0;
    int reads = 0;
};

int32_t countingRead(void* user, void* buffer, int32_t size) {
    auto* stream = static_cast<CountingStream*>(user);
    ++stream->reads;
    // A negative size gives 0 and a large one what remains. The upper bound cannot fall below 0,
    // because the position is kept within the bytes by both this function and the seek.
    int32_t count = std::clamp(size, 0, static_cast<int32_t>(stream->bytes.size()) - stream->position);
    std::memcpy(buffer, stream->bytes.data() + stream->position, static_cast<size_t>(count));
    stream->position += count;
    return count;
}
void countingSeek(void* user, int32_t offset, int32_t origin) {
    auto* stream = static_cast<CountingStream*>(user);
    int32_t size = static_cast<int32_t>(stream->bytes.size());
    // An origin that is neither current nor end counts as the start.
    int32_t base = origin == SONGBOX_SEEK_CUR ? stream->position : origin == SONGBOX_SEEK_END ? size : 0;
    // Keeps the position between 0 and the size; the clamp in countingRead depends on that.
    stream->position = std::clamp(base + offset, 0, size);
}
int32_t countingTell(void* user) { return static_cast<CountingStream*>(user)->position; }

// A module of the given number of channels: 1..32 load, others are beyond a limit.
std::vector<uint8_t> moduleOfChannels(int16_t channels) {
    XmModule module;
    // The only thing that varies between these modules, with one empty pattern and no instrument,
    // so a refusal can be put down to the channel count.
    module.channels = channels;
    module.patterns = {pattern({})};
    return writeXm(module);
}

TEST(SongboxLoad, MemoryAcceptsModulesAndRefusesWhatIsNone) {
    std::vector<uint8_t> notXm(400, 'x');
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        {"a module", tuneBytes(), SONGBOX_OK},
        {"no bytes", {}, SONGBOX_ERROR_FORMAT},
        {"no signature", notXm, SONGBOX_ERROR_FORMAT},
        {"33 channels", moduleOfChannels(33), SONGBOX_ERROR_LIMIT},
        {"no channels", moduleOfChannels(0), SONGBOX_ERROR_LIMIT},
    };
    for (const Case& c : cases) {
        songbox_song* song = reinterpret_cast<songbox_song*>(&notXm);  // must be overwritten
        EXPECT_EQ(songbox_load_memory(c.bytes.data(), c.bytes.size(), &song), c.status) << c.what;
        // The pointer must be null after each failed load, replacing the bogus address set above.
        // The free that follows relies on it: it gets either a real song or null.
        EXPECT_EQ(song != nullptr, c.status == SONGBOX_OK) << c.what;
        songbox_free(song);
    }
    // Past what 32-bit stream offsets reach; refused before a byte is read.
    songbox_song* song = nullptr;
    // The sum is done in size_t, giving 2147483648; in int it would overflow. The buffer really
    // holds 400 bytes, so this call is valid only as long as the size is checked first.
    EXPECT_EQ(songbox_load_memory(notXm.data(), size_t{INT32_MAX} + 1, &song), SONGBOX_ERROR_LIMIT);
    EXPECT_EQ(song, nullptr);
}

TEST(SongboxLoad, FileErrorsKeepErrno) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "songbox_api_test";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "tune.xm").string();
    std::vector<uint8_t> bytes = tuneBytes();
    std::FILE* out = std::fopen(file.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);

    songbox_song* song = nullptr;
    EXPECT_EQ(songbox_load_file(file.c_str(), &song), SONGBOX_OK);
    // Takes ownership at once, because the failed loads below reuse the variable and set it to
    // null.
    SongHandle loaded(song);
    EXPECT_EQ(songbox_load_file((dir / "missing.xm").c_str(), &song), SONGBOX_ERROR_OPEN);
    // errno must still hold the cause from the failed open, so whatever the library does before
    // returning may not disturb it.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(song, nullptr);
    // A directory opens but cannot be read.
    EXPECT_EQ(songbox_load_file(dir.c_str(), &song), SONGBOX_ERROR_OPEN);
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(songbox_load_file(nullptr, &song), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_load_file(file.c_str(), nullptr), SONGBOX_ERROR_ARGUMENT);
    std::filesystem::remove_all(dir);
}

TEST(SongboxLoad, CallerStreamGivesTheSameSongAsMemory) {
    CountingStream stream{tuneBytes()};
    const songbox_stream functions{countingRead, countingSeek, countingTell};
    songbox_song* song = nullptr;
    ASSERT_EQ(songbox_load_stream(&functions, &stream, &song), SONGBOX_OK);
    SongHandle fromStream(song);
    // Shows that the song really came through the caller's functions.
    EXPECT_GT(stream.reads, 0);
    SongHandle fromMemory = loadBytes(stream.bytes);
    const int32_t frames = 3 * framesPerBlock;
    std::vector<int16_t> a = renderChunked(fromStream.get(), frames, {frames});
    songbox_stop(fromStream.get());
    // Both songs start at frame 0 and render the same three blocks in one chunk, so a difference
    // could only come from how they were loaded.
    EXPECT_EQ(a, renderChunked(fromMemory.get(), frames, {frames}));

    // The refusals match those of a load from memory: too many channels is a limit error, a
    // missing signature a format error. The variable can be reused, as fromStream owns the first
    // song.
    CountingStream beyondLimit{moduleOfChannels(33)};
    EXPECT_EQ(songbox_load_stream(&functions, &beyondLimit, &song), SONGBOX_ERROR_LIMIT);
    CountingStream notXm{std::vector<uint8_t>(400, 'x')};
    EXPECT_EQ(songbox_load_stream(&functions, &notXm, &song), SONGBOX_ERROR_FORMAT);
    EXPECT_EQ(song, nullptr);

    // One missing function is enough for a refusal, even though the other two are present.
    const songbox_stream incomplete{countingRead, nullptr, countingTell};
    EXPECT_EQ(songbox_load_stream(&incomplete, &stream, &song), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_load_stream(nullptr, &stream, &song), SONGBOX_ERROR_ARGUMENT);
}

// A failed check in the C function gives -1, which cannot equal the sample rate.
TEST(SongboxLoad, HeaderIsPlainC) { EXPECT_EQ(songboxHeaderCompilesAsC(), SONGBOX_SAMPLE_RATE); }

// ---- rendering -----------------------------------------------------------

TEST(SongboxRender, AnyChunkingGivesTheSameSamples) {
    SongHandle song = loadBytes(tuneBytes());
    // 8963 frames: ten whole blocks and 123 frames of the next, so the render also ends inside a
    // block.
    const int32_t frames = 10 * framesPerBlock + 123;
    std::vector<int16_t> whole = renderChunked(song.get(), frames, {frames});
    // Without this check, renders that were all silent would compare equal and the test would
    // prove nothing.
    bool sound = false;
    for (int16_t s : whole) sound = sound || s != 0;
    EXPECT_TRUE(sound) << "the tune renders silence";
    // Single frames, two sizes that wander across the block edge, exactly one block, one frame
    // more than a block followed by an empty request, and a size unrelated to the block. Samples
    // left over from a block must carry over to the next call in each case.
    const std::vector<std::vector<int32_t>> chunkings = {{1}, {7, 883}, {framesPerBlock}, {885, 0, 2000}, {512}};
    for (const auto& chunks : chunkings)
        EXPECT_EQ(renderChunked(song.get(), frames, chunks), whole) << "first chunk " << chunks[0];
}

TEST(SongboxRender, FloatIsThe16BitSamplesScaled) {
    SongHandle song = loadBytes(tuneBytes());
    const int32_t frames = 2 * framesPerBlock + 5;
    std::vector<int16_t> pcm = renderChunked(song.get(), frames, {frames});
    // Goes back to frame 0 so that both formats cover the same part of the song.
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    std::vector<float> real(static_cast<size_t>(frames) * 2);
    ASSERT_EQ(songbox_render_float(song.get(), real.data(), frames), frames);
    // Exact equality is right here: a float holds each 16-bit value exactly, and dividing by a
    // power of two loses nothing. So -32768 becomes -1.0, and 16384 becomes 0.5.
    for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(real[i], pcm[i] / 32768.0f) << "sample " << i;
}

TEST(SongboxRender, RefusesWithoutStartAndBadArguments) {
    SongHandle song = loadBytes(tuneBytes());
    // Room for four stereo frames, the count asked for below.
    int16_t pcm[8];
    EXPECT_EQ(songbox_render(song.get(), pcm, 4), SONGBOX_ERROR_NOT_RENDERING);
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    EXPECT_EQ(songbox_render(song.get(), pcm, -1), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_render(song.get(), nullptr, 4), SONGBOX_ERROR_ARGUMENT);
    EXPECT_EQ(songbox_render(nullptr, pcm, 4), SONGBOX_ERROR_ARGUMENT);
    // No frames is a valid request that gives 0, whereas a negative count is an error.
    EXPECT_EQ(songbox_render(song.get(), pcm, 0), 0);
    songbox_stop(song.get());
    // Stopping ends the rendering, so the song is back in the state it had before its start.
    EXPECT_EQ(songbox_render(song.get(), pcm, 4), SONGBOX_ERROR_NOT_RENDERING);
}

// Order and row are those of the block holding the last frame given, the
// time that of the frames given.
TEST(SongboxRender, PositionFollowsTheFramesGiven) {
    SongHandle song = loadBytes(tuneBytes());
    struct Case {
        int32_t frames;
        int order, row;
    } cases[] = {
        {0, 0, 0},
        {10 * framesPerRow + 100, 0, 10},  // its block ends 20 frames into row 10
        {framesPerPattern + 1000, 1, 0},
    };
    // Traced: 10 x 5292 + 100 = 53020 frames end in block 60, which reaches to 53040, still in row
    // 10. In the last case 339688 frames end in a block reaching to 340340, which is 1652 frames
    // into the second order and so in its row 0.
    for (const Case& c : cases) {
        // Each case starts the song anew, so its frame count runs from 0 and not from where the
        // previous case ended.
        renderChunked(song.get(), c.frames, {4096});
        EXPECT_EQ(songbox_order(song.get()), c.order) << c.frames << " frames";
        EXPECT_EQ(songbox_row(song.get()), c.row) << c.frames << " frames";
        // Rounded down, from the frames given and not from the end of the block: 53020 frames are
        // 1202 ms. The product is 64 bits wide so that a long song could not overflow it.
        EXPECT_EQ(songbox_time_ms(song.get()), static_cast<int32_t>(int64_t{c.frames} * 1000 / 44100));
    }
    songbox_stop(song.get());
    EXPECT_EQ(songbox_time_ms(song.get()), 0);
}

// ---- playback, on the scripted device ------------------------------------

class SongboxPlay : public ScriptedDeviceTest {};

TEST_F(SongboxPlay, PlaysStopsAndFreesOnTheDevice) {
    SongHandle a = loadBytes(tuneBytes());
    // Another tempo gives the second song different timing from the first.
    SongHandle b = loadBytes(tuneBytes(140));
    ASSERT_EQ(songbox_play(a.get()), SONGBOX_OK);
    EXPECT_TRUE(scriptedDeviceIsOpen());
    // The device moves 40 blocks on: what it plays then is block 40, whose
    // record (from the pre-rendered pass) ends at frame 41 x 884.
    const int32_t shownEnd = 41 * framesPerBlock;
    // The device counts bytes: a stereo frame of 16-bit samples takes 4, so 40 blocks are 141440
    // bytes.
    scriptedDeviceSetPlayedBytes(40 * framesPerBlock * 4);
    // The new position may take a moment to show, so the test waits for it. The expected time is
    // 36244 x 1000 / 44100 = 821 ms.
    EXPECT_TRUE(eventually([&] { return songbox_time_ms(a.get()) == shownEnd * 1000 / 44100; }))
        << songbox_time_ms(a.get());
    // 36244 / 5292 rounds down to row 6. It can be read without waiting, since the time above
    // already comes from that block.
    EXPECT_EQ(songbox_row(a.get()), shownEnd / framesPerRow);

    songbox_stop(a.get());
    EXPECT_FALSE(scriptedDeviceIsOpen());
    EXPECT_EQ(songbox_time_ms(a.get()), 0);
    ASSERT_EQ(songbox_play(b.get()), SONGBOX_OK);
    b.reset();  // freeing the playing song stops the device first
    EXPECT_FALSE(scriptedDeviceIsOpen());
    // One close from stopping the first song and one from freeing the second.
    EXPECT_EQ(scriptedDeviceLog().closes, 2);
    // A stopped song can be played again, also after another song has used the device. It is still
    // playing when its handle frees it at the end of the test.
    EXPECT_EQ(songbox_play(a.get()), SONGBOX_OK);
}

TEST_F(SongboxPlay, NoDeviceIsAnErrorThatLeavesTheEngineFree) {
    SongHandle a = loadBytes(tuneBytes());
    scriptedDeviceFailOpen(true);
    EXPECT_EQ(songbox_play(a.get()), SONGBOX_ERROR_DEVICE);
    // The failed start leaves the position at 0, as if play had not been called.
    EXPECT_EQ(songbox_time_ms(a.get()), 0);
    SongHandle b = loadBytes(tuneBytes(140));
    // The failed song is still alive here, yet it must not keep another one from rendering.
    EXPECT_EQ(songbox_render_start(b.get()), SONGBOX_OK);
    // The setting belongs to the scripted device and not to a song, so it is put back for whatever
    // opens the device next.
    scriptedDeviceFailOpen(false);
}

TEST(SongboxStatus, EveryStatusHasText) {
    std::set<std::string> texts;
    constexpr int unusedStatus = -5;  // once "busy": songs no longer share an engine
    // Statuses count down from 0, and the loop takes NOT_PLAYING as the lowest. A status added
    // below it needs this bound and the check after the loop moved along.
    for (int status = 0; status >= SONGBOX_ERROR_NOT_PLAYING; --status) {
        if (status == unusedStatus) continue;
        EXPECT_STRNE(songbox_status_text(status), "unknown status") << status;
        // The insert reports false when the text is already in the set, so two statuses sharing
        // one text fail here.
        EXPECT_TRUE(texts.insert(songbox_status_text(status)).second) << "the text of " << status << " is another's";
    }
    // One step beyond either end of the range gives the fallback text and not a null pointer.
    EXPECT_STREQ(songbox_status_text(1), "unknown status");
    EXPECT_STREQ(songbox_status_text(SONGBOX_ERROR_NOT_PLAYING - 1), "unknown status");
    EXPECT_STREQ(songbox_version(), SONGBOX_VERSION);
}

}  // namespace
