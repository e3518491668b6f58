// The song-data calls of include/songbox: names, the order list, patterns and
// their cells, instruments and samples as loaded, every index out of range,
// and each channel's state while rendering and while playing on the scripted
// device. Modules are built in code.
#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "api/song_handle.h"
#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_device_test.h"
#include "tests/support/xm_writer.h"

namespace {

using namespace std::chrono_literals;

// At 44100 Hz a tick at 125 bpm lasts 2.5 / 125 s, or 882 frames, so a block runs 2 frames past a
// tick. Block ends and row ends therefore drift apart, and a count of whole rows seldom falls on
// the end of a block.
constexpr int32_t framesPerBlock = 884;  // the renderer's block at 44100 Hz
// Six ticks of 882 frames. It holds only for modules that leave speed and tempo at the writer's
// defaults, as the tests that use it do.
constexpr int32_t framesPerRow = 5292;   // speed 6 at 125 bpm

// Frees the song on each way out of a test, a failed ASSERT included. unique_ptr does not call it
// for a null pointer.
struct SongFreer {
    void operator()(songbox_song* song) const { songbox_free(song); }
};
using SongHandle = std::unique_ptr<songbox_song, SongFreer>;

// The written bytes die when this returns, so the tests that read the song afterwards see only
// what the loader took over. The check is an EXPECT because ASSERT works only in functions that
// return void; callers get the handle even when loading failed.
SongHandle load(const XmModule& module) {
    const std::vector<uint8_t> bytes = writeXm(module);
    songbox_song* song = nullptr;
    EXPECT_EQ(songbox_load_memory(bytes.data(), bytes.size(), &song), SONGBOX_OK);
    return SongHandle(song);
}

// Values climb by 8 from -128 to 120 and start over every 32 frames, so they fit a signed 8-bit
// sample. A looped one loops over its whole length, and with 32 frames that is exactly one cycle.
// An unlooped one is written with a loop length of 0.
XmSample saw(size_t frames, uint8_t loop) {
    std::vector<int32_t> values;
    for (size_t i = 0; i < frames; ++i) values.push_back(static_cast<int32_t>(i % 32) * 8 - 128);
    return XmSample{.frames = values, .loop = loop, .loopStart = 0,
                    .loopLength = loop == xmLoopNone ? 0u : static_cast<uint32_t>(frames)};
}

// ---- names -------------------------------------------------------------------

TEST(SongData, NamesLoseTrailingSpacesAndNulsOnly) {
    struct Case {
        std::string written;  // cut to 20 bytes or padded with NULs by the writer
        const char* read;
    };
    // The case with a NUL inside passes its length, 7, since a string built from the bare literal
    // would stop at that NUL and never hold the rest. In the last case the cut from the end stops
    // at \x01, which is neither space nor NUL, so the space before it stays.
    const Case cases[] = {
        {"Tune  ", "Tune"},
        {"", ""},
        {"    ", ""},
        {"  centred  ", "  centred"},
        {"12345678901234567890", "12345678901234567890"},  // all 20 bytes, no terminator in the file
        {"12345678901234567890XYZ", "12345678901234567890"},
        {std::string("ab\0cd  ", 7), "ab"},                 // a NUL inside ends it early
        {"\xE9t\xE9 \x01 ", "\xE9t\xE9 \x01"},              // bytes as they are, no character set
    };
    for (const Case& c : cases) {
        XmModule module;
        module.name = c.written;
        module.patterns = {pattern({})};
        SongHandle song = load(module);
        // The comparison runs to the terminating NUL, so the two 20-character results also show
        // that the call ends a name whose field has no room for a terminator.
        EXPECT_STREQ(songbox_name(song.get()), c.read) << "written: '" << c.written << "'";
    }
}

// Instruments are numbered from 1 and their samples from 0, here and in the tests below.
TEST(SongData, TrackerInstrumentAndSampleNames) {
    XmModule module;
    module.trackerName = "FastTracker v2.00   ";
    module.patterns = {pattern({})};
    XmInstrument drums;
    drums.name = "Drums                 ";
    drums.samples = {saw(8, xmLoopNone), saw(8, xmLoopNone)};
    drums.samples[0].name = "kick";
    // 22 characters fill the whole name field of an XM sample, so here too the terminator must
    // come from the reading side.
    drums.samples[1].name = "1234567890123456789012";
    // An instrument without samples is still a valid number: its sample count is 0, not an error.
    XmInstrument empty;
    empty.name = "";
    module.instruments = {drums, empty};
    SongHandle song = load(module);
    EXPECT_STREQ(songbox_tracker_name(song.get()), "FastTracker v2.00");
    EXPECT_EQ(songbox_instrument_count(song.get()), 2);
    EXPECT_STREQ(songbox_instrument_name(song.get(), 1), "Drums");
    EXPECT_STREQ(songbox_instrument_name(song.get(), 2), "");
    EXPECT_EQ(songbox_sample_count(song.get(), 1), 2);
    EXPECT_EQ(songbox_sample_count(song.get(), 2), 0);
    EXPECT_STREQ(songbox_sample_name(song.get(), 1, 0), "kick");
    EXPECT_STREQ(songbox_sample_name(song.get(), 1, 1), "1234567890123456789012");
}

// ---- orders, patterns, cells ----------------------------------------------------

TEST(SongData, OrderListAndPatterns) {
    XmModule module;
    module.channels = 3;
    module.orders = {1, 0, 1, 4};  // 4 is beyond the module's patterns: an empty one of 64 rows
    module.restartPosition = 2;
    // With no flag set, the module does not ask for linear frequencies, which the query below must
    // report as 0.
    module.flags = 0;
    module.speed = 3;
    module.bpm = 150;
    module.patterns = {pattern({}, 32), pattern({}, 1)};
    SongHandle song = load(module);
    EXPECT_EQ(songbox_channel_count(song.get()), 3);
    EXPECT_EQ(songbox_default_speed(song.get()), 3);
    EXPECT_EQ(songbox_default_bpm(song.get()), 150);
    EXPECT_EQ(songbox_linear_frequencies(song.get()), 0);
    EXPECT_EQ(songbox_song_length(song.get()), 4);
    EXPECT_EQ(songbox_restart_position(song.get()), 2);
    const int orders[] = {1, 0, 1, 4};
    for (int order = 0; order < 4; ++order) EXPECT_EQ(songbox_order_pattern(song.get(), order), orders[order]);
    // Only two patterns are stored, but order 3 names pattern 4, so the count is 4 + 1. Patterns 2
    // and 3, which no order names, exist as well and read as empty ones of 64 rows.
    EXPECT_EQ(songbox_pattern_count(song.get()), 5);
    const int rows[] = {32, 1, 64, 64, 64};
    for (int p = 0; p < 5; ++p) EXPECT_EQ(songbox_pattern_rows(song.get(), p), rows[p]) << "pattern " << p;
}

TEST(SongData, CellsReadAsTheModuleStoresThem) {
    XmModule module;
    module.channels = 3;
    // The cells take in the lowest and highest notes, C-0 and B-7, a key off, wholly empty cells,
    // and cells with a single column set, so that a column read from its neighbour's place shows
    // up.
    const std::vector<std::vector<Cell>> rows = {
        row({"C-0 01 10 ...", "B-7 80 FF Z12", "=== .. .. ..."}),
        row({"... .. .. ...", "... .. 40 ...", "F#3 .. .. 0FF"}),
        row({"^^^ 02 .. E5F", "... 7F .. ...", "... .. .. 000"}),
    };
    // The cells go in pattern 1, behind a one-row empty pattern, so a read that ignored the
    // pattern index would not find them.
    module.patterns = {pattern({}, 1), pattern(rows, 3)};
    XmInstrument instrument;
    // Instrument columns are in hex: 80 is 128, the highest used above, so every instrument the
    // cells name is in the module.
    module.instruments = std::vector<XmInstrument>(128, instrument);
    SongHandle song = load(module);
    for (int r = 0; r < 3; ++r) {
        for (int channel = 0; channel < 3; ++channel) {
            const Cell& written = rows[r][channel];
            songbox_cell read{};
            ASSERT_EQ(songbox_pattern_cell(song.get(), 1, r, channel, &read), SONGBOX_OK);
            // The writer has its own value for a key off, so it is mapped to the public constant;
            // other notes must come back unchanged.
            const uint8_t note = written.note == keyOffNote ? SONGBOX_NOTE_KEY_OFF : written.note;
            EXPECT_EQ(read.note, note) << "row " << r << " channel " << channel;
            EXPECT_EQ(read.instrument, written.instrument) << "row " << r << " channel " << channel;
            EXPECT_EQ(read.volume, written.volume) << "row " << r << " channel " << channel;
            EXPECT_EQ(read.effect, written.effect) << "row " << r << " channel " << channel;
            EXPECT_EQ(read.param, written.param) << "row " << r << " channel " << channel;
        }
    }
    // The loop compares a key off with the constant, whatever its value. This pins the number
    // itself: notes count from 1 at C-0, B-7 is 96, and key off is the next, 97.
    songbox_cell keyOff{};
    ASSERT_EQ(songbox_pattern_cell(song.get(), 1, 0, 2, &keyOff), SONGBOX_OK);
    EXPECT_EQ(keyOff.note, 97);
}

// ---- samples --------------------------------------------------------------------

TEST(SongData, SamplesAsLoadedEvenAfterEffectE5xPlayed) {
    // The first row plays sample 0 with E5F, which sets its finetune while the song runs. The
    // sample call must still give the finetune from the module.
    XmModule module;
    module.patterns = {pattern({row({"C-4 01 .. E5F", "...", "...", "..."})}, 2)};
    XmInstrument instrument;
    // The fields get values that differ from one another, so two swapped in the result would be
    // noticed. The sample is 16-bit to tell frames from bytes: its 200 frames take 400 bytes, and
    // the length and loop below are expected in frames.
    instrument.samples.push_back(XmSample{.frames = std::vector<int32_t>(200, 0), .sixteenBit = true,
                                          .loop = xmLoopPingPong, .loopStart = 20, .loopLength = 100,
                                          .volume = 48, .finetune = -8, .pan = 96, .relativeNote = 12});
    instrument.samples.push_back(saw(50, xmLoopNone));
    // The top of the signed finetune range and a negative relative note, to catch a sign lost on
    // the way.
    instrument.samples[1].finetune = 127;
    instrument.samples[1].relativeNote = -24;
    module.instruments = {instrument};
    SongHandle song = load(module);

    // One full row is rendered so that the effect has run before the sample is read; otherwise the
    // finetune check would prove nothing.
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    std::vector<int16_t> pcm(2 * framesPerRow);
    ASSERT_EQ(songbox_render(song.get(), pcm.data(), framesPerRow), framesPerRow);
    // The effect did rewrite the sample's finetune, which the call does not show.
    ASSERT_NE(song->song->instruments[0].samples[0]->finetune, -8);

    songbox_sample_info info{};
    ASSERT_EQ(songbox_instrument_sample(song.get(), 1, 0, &info), SONGBOX_OK);
    EXPECT_EQ(info.length, 200u);
    EXPECT_EQ(info.loop, SONGBOX_LOOP_PING_PONG);
    EXPECT_EQ(info.loop_start, 20u);
    EXPECT_EQ(info.loop_length, 100u);
    EXPECT_EQ(info.volume, 48);
    EXPECT_EQ(info.finetune, -8);
    EXPECT_EQ(info.relative_note, 12);
    EXPECT_EQ(info.panning, 96);

    ASSERT_EQ(songbox_instrument_sample(song.get(), 1, 1, &info), SONGBOX_OK);
    EXPECT_EQ(info.length, 50u);
    EXPECT_EQ(info.loop, SONGBOX_LOOP_NONE);
    EXPECT_EQ(info.loop_start, 0u);
    // Written as 0, the loop length of an unlooped sample reads as its full 50 frames. Whether a
    // sample loops is told by the loop field, not by this length.
    EXPECT_EQ(info.loop_length, 50u);
    EXPECT_EQ(info.finetune, 127);
    EXPECT_EQ(info.relative_note, -24);
}

// ---- indexes out of range ---------------------------------------------------------

TEST(SongData, IndexesOutOfRangeReadNothing) {
    // Each list is kept short so that the first index past its end is known: order 2, pattern 1,
    // row 4, channel 2, instrument 2 and sample 1.
    XmModule module;
    module.channels = 2;
    module.orders = {0, 0};
    module.patterns = {pattern({row({"C-4 01 .. ...", "C-4 01 .. ..."})}, 4)};
    XmInstrument instrument;
    instrument.samples = {saw(8, xmLoopNone)};
    module.instruments = {instrument};
    SongHandle owned = load(module);
    const songbox_song* song = owned.get();

    struct Case {
        const char* what;
        std::function<int()> call;  // expected to give SONGBOX_ERROR_ARGUMENT
    };
    // A refused call must also clear what it was given to fill. The cell starts as all ones, and
    // if any field is left set the lambda returns SONGBOX_OK in place of the status, which fails
    // the comparison below.
    auto cell = [](const songbox_song* from, int pattern, int row, int channel) {
        songbox_cell read{1, 1, 1, 1, 1};
        const int status = songbox_pattern_cell(from, pattern, row, channel, &read);
        const bool zero = read.note == 0 && read.instrument == 0 && read.volume == 0 && read.effect == 0 && read.param == 0;
        return zero ? status : SONGBOX_OK;
    };
    // Only the volume starts non-zero, so it is the field that shows the clearing; the length
    // check shows that no sample's length was written.
    auto sample = [](const songbox_song* from, int number, int index) {
        songbox_sample_info info{};
        info.volume = 1;
        const int status = songbox_instrument_sample(from, number, index, &info);
        return info.volume == 0 && info.length == 0 ? status : SONGBOX_OK;
    };
    // Same method as for cells, checked on the note, the volume and the level.
    auto channel = [](const songbox_song* from, int index) {
        songbox_channel_state state{1, 1, 1, 1, 1};
        const int status = songbox_channel_now(from, index, &state);
        return state.note == 0 && state.volume == 0 && state.level == 0 ? status : SONGBOX_OK;
    };
    // The calls with nothing to fill go straight to the library, since the lambdas above pass an
    // output of their own.
    const Case cases[] = {
        {"order -1", [&] { return songbox_order_pattern(song, -1); }},
        {"order past the song length", [&] { return songbox_order_pattern(song, 2); }},
        {"order 255, in the table but not played", [&] { return songbox_order_pattern(song, 255); }},
        {"pattern -1 rows", [&] { return songbox_pattern_rows(song, -1); }},
        {"pattern 1 rows", [&] { return songbox_pattern_rows(song, 1); }},
        {"cell of pattern -1", [&] { return cell(song, -1, 0, 0); }},
        {"cell of pattern 1", [&] { return cell(song, 1, 0, 0); }},
        {"cell of row -1", [&] { return cell(song, 0, -1, 0); }},
        {"cell of row 4", [&] { return cell(song, 0, 4, 0); }},
        {"cell of channel -1", [&] { return cell(song, 0, 0, -1); }},
        {"cell of channel 2", [&] { return cell(song, 0, 0, 2); }},
        {"no cell to fill", [&] { return songbox_pattern_cell(song, 0, 0, 0, nullptr); }},
        {"sample count of instrument 0", [&] { return songbox_sample_count(song, 0); }},
        {"sample count of instrument 2", [&] { return songbox_sample_count(song, 2); }},
        {"sample of instrument 0", [&] { return sample(song, 0, 0); }},
        {"sample -1", [&] { return sample(song, 1, -1); }},
        {"sample 1 of one", [&] { return sample(song, 1, 1); }},
        {"sample 15 of one (a silent slot)", [&] { return sample(song, 1, 15); }},
        {"no sample info to fill", [&] { return songbox_instrument_sample(song, 1, 0, nullptr); }},
        {"channel -1", [&] { return channel(song, -1); }},
        {"channel 2", [&] { return channel(song, 2); }},
        {"no channel state to fill", [&] { return songbox_channel_now(song, 0, nullptr); }},
        {"null song: channels", [&] { return songbox_channel_count(nullptr); }},
        {"null song: song length", [&] { return songbox_song_length(nullptr); }},
        {"null song: pattern count", [&] { return songbox_pattern_count(nullptr); }},
        {"null song: instrument count", [&] { return songbox_instrument_count(nullptr); }},
        {"null song: cell", [&] { return cell(nullptr, 0, 0, 0); }},
        {"null song: channel", [&] { return channel(nullptr, 0); }},
    };
    for (const Case& c : cases) EXPECT_EQ(c.call(), SONGBOX_ERROR_ARGUMENT) << c.what;

    // Name calls have no status to return, so a bad index or a null song gives an empty string,
    // never a null pointer. The names are compared only after all the calls are made.
    const char* noNames[] = {
        songbox_name(nullptr), songbox_tracker_name(nullptr), songbox_instrument_name(song, 0),
        songbox_instrument_name(song, 2), songbox_instrument_name(nullptr, 1), songbox_sample_name(song, 1, -1),
        songbox_sample_name(song, 1, 1), songbox_sample_name(song, 2, 0),
    };
    for (const char* name : noNames) EXPECT_STREQ(name, "");
}

// ---- channels now ---------------------------------------------------------------

// Channel 0: a looped saw at full volume, panned left, cut on row 4. Channel
// 1: a sample of 2000 frames at volume 32 (column 0x30), over long before row 4.
XmModule channelTune() {
    // The tests rely on the second sample still sounding after 2 blocks and being over by row 5.
    // The two pans differ so that a state read from the wrong channel is noticed.
    XmModule module;
    module.channels = 2;
    std::vector<std::vector<Cell>> rows(8, row({"...", "..."}));
    rows[0] = row({"C-4 01 .. ...", "E-4 02 30 ..."});
    // EC1 cuts at tick 1 of row 4, so the cut comes at frame 4 * 5292 + 882 = 22050.
    rows[4] = row({"... .. .. EC1", "..."});
    module.patterns = {pattern(rows, 8)};
    XmInstrument looped;
    looped.samples = {saw(32, xmLoopForward)};
    looped.samples[0].pan = 64;
    XmInstrument once;
    once.samples = {saw(2000, xmLoopNone)};
    once.samples[0].pan = 200;
    module.instruments = {looped, once};
    return module;
}

// If the call fails, the test goes on with an all-zero state.
songbox_channel_state channelNow(const songbox_song* song, int channel) {
    songbox_channel_state state{};
    EXPECT_EQ(songbox_channel_now(song, channel, &state), SONGBOX_OK);
    return state;
}

// Compares field by field so that a failure names the field. An expected state of {} means all
// zero, which is what a channel shows when the song is not active.
void expectState(const songbox_channel_state& state, const songbox_channel_state& expected, const char* what) {
    EXPECT_EQ(state.note, expected.note) << what;
    EXPECT_EQ(state.instrument, expected.instrument) << what;
    EXPECT_EQ(state.volume, expected.volume) << what;
    EXPECT_EQ(state.panning, expected.panning) << what;
    EXPECT_EQ(state.level, expected.level) << what;
}

// Renders frames more of the song.
void renderFrames(songbox_song* song, int32_t frames) {
    // Two samples a frame, for stereo. The samples are dropped: only the song's advance matters. A
    // failed ASSERT here leaves this helper, not the test that called it.
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    ASSERT_EQ(songbox_render(song, pcm.data(), frames), frames);
}

TEST(SongDataChannels, WhileRenderingAsOfTheLastBlockRendered) {
    SongHandle song = load(channelTune());
    expectState(channelNow(song.get(), 0), {}, "channel 0 before any start");
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    expectState(channelNow(song.get(), 0), {}, "channel 0 before any block");

    // 1768 frames, still well inside row 0, with both notes sounding.
    renderFrames(song.get(), 2 * framesPerBlock);
    // C-4 is note 49, E-4 note 53; level 127 is all at full, 63 half volume.
    expectState(channelNow(song.get(), 0), {49, 1, 64, 64, 127}, "channel 0 playing");
    // E-4 is four semitones above C-4, hence 49 + 4. Half of 127 is 63.5, and the level drops the
    // fraction.
    expectState(channelNow(song.get(), 1), {53, 2, 32, 200, 63}, "channel 1 playing");

    // Brings the total to 26460 frames, exactly where row 5 begins. That falls inside the
    // thirtieth block, which ends at 26520, so the state shown is already from row 5.
    renderFrames(song.get(), 5 * framesPerRow - 2 * framesPerBlock);  // into row 5, the cut done
    expectState(channelNow(song.get(), 0), {49, 1, 0, 64, 0}, "channel 0 cut: its looped voice goes on silent");
    // Note and instrument belong to the sounding voice and go to 0 when it ends; volume and
    // panning belong to the channel and stay. The cut channel above is the opposite case: its
    // voice goes on, so its note remains.
    expectState(channelNow(song.get(), 1), {0, 0, 32, 200, 0}, "channel 1 with its sample over");

    songbox_stop(song.get());
    expectState(channelNow(song.get(), 0), {}, "channel 0 after the stop");
}

// A frame count within the same block gives the same state: records are per block.
TEST(SongDataChannels, RenderingPartOfABlockShowsThatWholeBlock) {
    SongHandle song = load(channelTune());
    ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
    renderFrames(song.get(), 1);
    const songbox_channel_state first = channelNow(song.get(), 1);
    renderFrames(song.get(), framesPerBlock - 1);
    expectState(channelNow(song.get(), 1), first, "the rest of the first block");
    // Guards the comparison above, which two empty states would also pass.
    EXPECT_EQ(first.note, 53);
}

class SongDataPlaying : public ScriptedDeviceTest {};

// While playing, the state is the one of the block the device plays: the
// same as rendering gives at the end of that block.
TEST_F(SongDataPlaying, AsOfTheBlockBeingHeard) {
    SongHandle song = load(channelTune());
    // Blocks count from 0. Block 2 lies in row 0, while the notes are new; block 30 starts at
    // frame 26520, in row 5, after the cut and after the second sample's end.
    for (int32_t block : {2, 30}) {
        ASSERT_EQ(songbox_render_start(song.get()), SONGBOX_OK);
        // Rendering stops exactly at the end of the block, so the last record is the one that
        // playing must show.
        renderFrames(song.get(), (block + 1) * framesPerBlock);
        const songbox_channel_state rendered[] = {channelNow(song.get(), 0), channelNow(song.get(), 1)};

        ASSERT_EQ(songbox_play(song.get()), SONGBOX_OK);
        // Four bytes a frame, 16-bit stereo. For block 2 this is 2 * 884 * 4 = 7072 bytes: the
        // blocks before it are played and it is the one being heard.
        scriptedDeviceSetPlayedBytes(static_cast<uint64_t>(block) * framesPerBlock * 4);
        // The time shown is that of the end of the block heard: 3 * 884 frames give 60 ms for
        // block 2, and 31 * 884 give 621 ms for block 30.
        const int32_t shownMs = (block + 1) * framesPerBlock * 1000 / 44100;
        // The song takes up the device's new position with some delay, so the channels are read
        // only once the time shown is that of the expected block.
        ASSERT_TRUE(eventually([&] { return songbox_time_ms(song.get()) == shownMs; })) << "block " << block;
        for (int channel = 0; channel < 2; ++channel) {
            const std::string what = "block " + std::to_string(block) + " channel " + std::to_string(channel);
            expectState(channelNow(song.get(), channel), rendered[channel], what.c_str());
        }
        songbox_stop(song.get());
        expectState(channelNow(song.get(), 0), {}, "after the stop");
    }
}

}  // namespace
