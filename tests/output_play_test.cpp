// playStart, playStop, the render thread and the position queries, on the
// scripted device whose play position the test sets. The song is built by
// hand, with a tick handler that only counts, so the frames of each block are
// known: block b of the first pass ends at (b + 1) x 884 frames.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "output/play.h"
#include "output/render.h"
#include "output/ring.h"
#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/memory_stream.h"
#include "tests/support/test_engine.h"

namespace {

using namespace std::chrono_literals;

constexpr uint64_t bytesPerBlock = 884 * 4;
constexpr uint64_t ringBytesAt44100 = 353600;

std::atomic<int32_t> tickCalls{0};

void countingTick(Sequencer*) { tickCalls.fetch_add(1, std::memory_order_relaxed); }

Song makeSong() {
    Song song{};
    song.channelCount = 4;
    song.defaultSpeed = 6;
    song.defaultBpm = 125;
    song.defaultGlobalVolume = 64;
    song.tickHandler = countingTick;
    return song;
}

int32_t exactMs(int64_t frames) { return static_cast<int32_t>(frames * 1000 / 44100); }

class Play : public ::testing::Test {
protected:
    void SetUp() override {
        scriptedDeviceClear();
        setAudioDevice(&scriptedAudioDevice);
        tickCalls = 0;
    }
    void TearDown() override {
        playStop(testEngine());
        setAudioDevice(nullptr);
    }
    Song song = makeSong();
};

TEST_F(Play, NullSongIsRefusedAndAStoppedEngineReadsAsZero) {
    EXPECT_FALSE(playStart(testEngine(), nullptr));
    EXPECT_FALSE(playStop(nullptr));
    ASSERT_TRUE(playStart(testEngine(), &song));
    EXPECT_GT(getTimeMs(testEngine()), 0);
    ASSERT_TRUE(playStop(testEngine()));
    EXPECT_EQ(getOrder(testEngine()), 0);
    EXPECT_EQ(getRow(testEngine()), 0);
    EXPECT_EQ(getTimeMs(testEngine()), 0);
    EXPECT_FALSE(getEnded(testEngine()));
}

TEST_F(Play, StartPrerendersTheWholeRingThenStartsTheDevice) {
    ASSERT_TRUE(playStart(testEngine(), &song));
    ScriptedDeviceLog log = scriptedDeviceLog();
    EXPECT_EQ(log.opens, 1);
    EXPECT_EQ(log.rate, 44100);
    EXPECT_EQ(log.channels, 2);
    EXPECT_EQ(log.bitsPerSample, 16);
    EXPECT_EQ(log.prepares, 1);
    EXPECT_EQ(log.starts, 1);
    EXPECT_EQ(scriptedDeviceRingBytes(), ringBytesAt44100);
    EXPECT_EQ(scriptedDeviceRing(), testEngine()->ring.pcmBuffer);

    // Exactly one pass: every record holds its own block's end, none a later one.
    for (int32_t b = 0; b < 100; ++b)
        EXPECT_EQ(blockInfoLoad(&testEngine()->ring, b).timeMs, exactMs((b + 1) * 884LL)) << "block " << b;
    EXPECT_EQ(tickCalls.load(), 101);  // 882-frame ticks starting at 0, 882, ..., 88200
    EXPECT_EQ(getTimeMs(testEngine()), 20);
    EXPECT_EQ(song.samplesPerTick, 882);
}

TEST_F(Play, QueriesReadZeroBeforeStartAndAfterStop) {
    playStop(testEngine());
    EXPECT_EQ(getTimeMs(testEngine()), 0);
    EXPECT_EQ(getOrder(testEngine()), 0);
    EXPECT_EQ(getRow(testEngine()), 0);
    ASSERT_TRUE(playStart(testEngine(), &song));
    EXPECT_EQ(getTimeMs(testEngine()), 20);
    EXPECT_TRUE(playStop(testEngine()));
    EXPECT_EQ(getTimeMs(testEngine()), 0);
}

// The render thread refills the blocks the device has left and shows the one
// it is playing, whose record was written one pass of the ring earlier.
TEST_F(Play, PlayPositionDecidesWhatIsRenderedAndShown) {
    ASSERT_TRUE(playStart(testEngine(), &song));
    std::this_thread::sleep_for(30ms);  // several polls at position 0
    EXPECT_EQ(tickCalls.load(), 101);
    EXPECT_EQ(getTimeMs(testEngine()), 20);

    scriptedDeviceSetPlayedBytes(bytesPerBlock);  // frame 884: block 1
    ASSERT_TRUE(eventually([&] { return getTimeMs(testEngine()) == 40; }));
    EXPECT_EQ(blockInfoLoad(&testEngine()->ring, 0).timeMs, exactMs(101 * 884LL));  // block 0 holds the second pass now

    scriptedDeviceSetPlayedBytes(3 * ringBytesAt44100 + 5 * bytesPerBlock);  // frame 4420 after three passes
    ASSERT_TRUE(eventually([&] { return getTimeMs(testEngine()) == 120; }));
    for (int32_t b = 1; b < 5; ++b)
        EXPECT_EQ(blockInfoLoad(&testEngine()->ring, b).timeMs, exactMs((101 + b) * 884LL)) << "block " << b;
    EXPECT_EQ(blockInfoLoad(&testEngine()->ring, 5).timeMs, exactMs(6 * 884LL));
}

TEST_F(Play, StopIsSafeToRepeat) {
    ASSERT_TRUE(playStart(testEngine(), &song));
    EXPECT_TRUE(playStop(testEngine()));
    EXPECT_TRUE(playStop(testEngine()));
    ScriptedDeviceLog log = scriptedDeviceLog();
    EXPECT_EQ(log.resets, 1);
    EXPECT_EQ(log.closes, 1);
    EXPECT_FALSE(scriptedDeviceIsOpen());
    EXPECT_EQ(testEngine()->ring.pcmBuffer, nullptr);
    EXPECT_EQ(testEngine()->ring.mixBuffer, nullptr);
    EXPECT_EQ(testEngine()->ring.blockInfo, nullptr);
}

TEST_F(Play, StartStopsEarlierOutputFirst) {
    ASSERT_TRUE(playStart(testEngine(), &song));
    ASSERT_TRUE(playStart(testEngine(), &song));
    ScriptedDeviceLog log = scriptedDeviceLog();
    EXPECT_EQ(log.opens, 2);
    EXPECT_EQ(log.closes, 1);
    EXPECT_TRUE(scriptedDeviceIsOpen());
    EXPECT_EQ(tickCalls.load(), 2 * 101);
}

// Without a device the performance is reset and the records exist, all zero;
// nothing is rendered and playStop goes back to the stopped state.
TEST_F(Play, DeviceThatDoesNotOpen) {
    scriptedDeviceFailOpen(true);
    song.speed = 99;
    EXPECT_FALSE(playStart(testEngine(), &song));
    EXPECT_EQ(song.speed, 6);
    EXPECT_EQ(song.samplesPerTick, 882);
    EXPECT_EQ(testEngine()->sequencer.song, &song);
    ASSERT_NE(testEngine()->ring.blockInfo, nullptr);
    EXPECT_EQ(testEngine()->ring.pcmBuffer, nullptr);
    EXPECT_EQ(tickCalls.load(), 0);
    EXPECT_EQ(getTimeMs(testEngine()), 0);
    EXPECT_TRUE(playStop(testEngine()));
    EXPECT_EQ(testEngine()->sequencer.song, nullptr);
    EXPECT_EQ(testEngine()->ring.blockInfo, nullptr);
    EXPECT_EQ(scriptedDeviceLog().closes, 0);
}

// The player's one line when there is no sound comes from here: the device's
// own words when it did not open, nothing once a start succeeds. The kind is
// what the library acts on: no device is not out of memory.
TEST_F(Play, StartFailureSaysWhy) {
    enum class Setup { deviceFails, noSong, deviceOpens };
    struct Case {
        Setup setup;
        bool started;
        PlayStartFailure kind;
        const char* text;  // null: none
    };
    const Case cases[] = {
        {Setup::deviceFails, false, PlayStartFailure::noDevice, "the scripted device was told to fail"},
        {Setup::noSong, false, PlayStartFailure::noSong, "no song"},
        {Setup::deviceOpens, true, PlayStartFailure::none, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.setup));
        scriptedDeviceFailOpen(c.setup == Setup::deviceFails);
        EXPECT_EQ(playStart(testEngine(), c.setup == Setup::noSong ? nullptr : &song), c.started);
        EXPECT_EQ(playStartFailureKind(testEngine()), c.kind);
        if (c.text) EXPECT_STREQ(playStartFailure(testEngine()), c.text);
        else EXPECT_EQ(playStartFailure(testEngine()), nullptr);
        playStop(testEngine());
    }
}

// While paused the device reads nothing: the render thread renders nothing
// and the display stands still, however the position is moved.
TEST_F(Play, PauseHoldsThePositionAndTheRenderer) {
    EXPECT_FALSE(playPause(testEngine(), true)) << "nothing plays yet";
    ASSERT_TRUE(playStart(testEngine(), &song));
    scriptedDeviceSetPlayedBytes(bytesPerBlock);
    ASSERT_TRUE(eventually([&] { return getTimeMs(testEngine()) == 40; }));
    ASSERT_TRUE(playPause(testEngine(), true));
    EXPECT_TRUE(scriptedDeviceIsPaused());
    int32_t ticks = tickCalls.load();
    scriptedDeviceSetPlayedBytes(5 * bytesPerBlock);
    std::this_thread::sleep_for(50ms);  // ten polls of the render thread
    EXPECT_EQ(getTimeMs(testEngine()), 40);
    EXPECT_EQ(tickCalls.load(), ticks);
    ASSERT_TRUE(playPause(testEngine(), false));
    ASSERT_TRUE(eventually([&] { return getTimeMs(testEngine()) == 120; }));
    ScriptedDeviceLog log = scriptedDeviceLog();
    EXPECT_EQ(log.pauses, 1);
    EXPECT_EQ(log.resumes, 1);
}

// The display never shows the block being rendered: that block's record is
// rewritten with the time of the next pass through the ring, two seconds
// ahead of what is heard, and a query in between would see it.
std::atomic<std::thread::id> mainThread;
std::atomic<int32_t> ticksOnShownBlock{0};
std::atomic<int32_t> renderThreadTicks{0};

void shownBlockWatchingTick(Sequencer*) {
    if (std::this_thread::get_id() == mainThread.load()) return;  // the pre-render
    renderThreadTicks.fetch_add(1);
    if (testEngine()->ring.shownBlock.load() == testEngine()->ring.fillBlock) ticksOnShownBlock.fetch_add(1);
}

TEST_F(Play, TheBlockBeingRenderedIsNotShown) {
    mainThread = std::this_thread::get_id();
    song.tickHandler = shownBlockWatchingTick;
    ASSERT_TRUE(playStart(testEngine(), &song));
    scriptedDeviceSetPlayedBytes(30 * bytesPerBlock);
    ASSERT_TRUE(eventually([&] { return testEngine()->ring.shownBlock.load() == 30; }));
    EXPECT_GE(renderThreadTicks.load(), 29);
    EXPECT_EQ(ticksOnShownBlock.load(), 0);
}

// A query that took shownBlock just before the render thread moved on would
// otherwise read the block's records as the thread rewrites them with the
// next pass through the ring: for a song shorter than the ring, "ended" while
// the song still plays.
TEST(ShownBlockRead, ReadsAgainWhenTheRenderThreadMovedOnMeanwhile) {
    testEngine()->ring.shownBlock.store(7);
    int reads = 0;
    const int32_t seen = readShownBlock(testEngine()->ring.shownBlock, [&](int32_t block) {
        if (reads++ == 0) testEngine()->ring.shownBlock.store(8);  // the thread moves on during the read
        return block;
    });
    EXPECT_EQ(seen, 8);
    EXPECT_EQ(reads, 2);
    testEngine()->ring.shownBlock.store(0);
}

// On the clock the scripted device plays in real time and its clock stops
// while paused.
TEST_F(Play, ScriptedDeviceOnTheClockStopsWhilePaused) {
    scriptedDeviceRunOnClock(true);
    ASSERT_TRUE(playStart(testEngine(), &song));
    ASSERT_TRUE(eventually([&] { return getTimeMs(testEngine()) > 20; }));
    ASSERT_TRUE(playPause(testEngine(), true));
    uint64_t heldBytes = scriptedAudioDevice.playedBytes(testEngine()->outputHandle);
    auto heldBlock = static_cast<int32_t>(heldBytes % ringBytesAt44100 / bytesPerBlock);
    ASSERT_TRUE(eventually([&] { return testEngine()->ring.shownBlock.load() == heldBlock; }));
    int32_t held = getTimeMs(testEngine());
    std::this_thread::sleep_for(100ms);  // five blocks' time
    EXPECT_EQ(scriptedAudioDevice.playedBytes(testEngine()->outputHandle), heldBytes);
    EXPECT_EQ(getTimeMs(testEngine()), held);
    ASSERT_TRUE(playPause(testEngine(), false));
    ASSERT_TRUE(eventually([&] { return getTimeMs(testEngine()) > held; }));
}

// A device that reports a failure is closed at once; opens are tried again
// once a second, and the one that succeeds starts on the block that was
// being heard. Meanwhile the display holds. Dropouts counted by a device
// outlive it.
TEST_F(Play, ALostDeviceIsOpenedAgainOnTheBlockBeingHeard) {
    ASSERT_TRUE(playStart(testEngine(), &song));
    const OutputDeviceStatus before = playDeviceStatus(&testEngine()->deviceWatch);
    scriptedDeviceSetDropouts(1, 4410);
    scriptedDeviceSetPlayedBytes(7 * bytesPerBlock + 100);
    ASSERT_TRUE(eventually([&] {
        return testEngine()->ring.shownBlock.load() == 7 &&
               playDeviceStatus(&testEngine()->deviceWatch).dropouts == before.dropouts + 1;
    }));
    const int32_t heldTime = getTimeMs(testEngine());
    scriptedDeviceFailOpen(true);
    scriptedDeviceLose("the scripted device was unplugged");
    ASSERT_TRUE(eventually([&] { return playDeviceStatus(&testEngine()->deviceWatch).losses == before.losses + 1; }));
    OutputDeviceStatus lost = playDeviceStatus(&testEngine()->deviceWatch);
    EXPECT_STREQ(lost.lostReason, "the scripted device was unplugged");
    EXPECT_EQ(lost.returns, before.returns);
    EXPECT_EQ(lost.dropoutMs, before.dropoutMs + 100);
    std::this_thread::sleep_for(1500ms);  // an open tried and failed, quietly
    EXPECT_EQ(getTimeMs(testEngine()), heldTime);
    EXPECT_EQ(playDeviceStatus(&testEngine()->deviceWatch).losses, before.losses + 1);
    scriptedDeviceSetDropouts(0, 0);
    scriptedDeviceFailOpen(false);
    ASSERT_TRUE(eventually([&] { return playDeviceStatus(&testEngine()->deviceWatch).returns == before.returns + 1; }));
    scriptedDeviceSetPlayedBytes(bytesPerBlock);  // one block past the restart: block 8
    ASSERT_TRUE(eventually([&] { return testEngine()->ring.shownBlock.load() == 8; }));
    EXPECT_EQ(playDeviceStatus(&testEngine()->deviceWatch).dropouts, before.dropouts + 1)
        << "the lost device's dropout stays counted";
    playStop(testEngine());
    ScriptedDeviceLog log = scriptedDeviceLog();
    EXPECT_GE(log.opens, 3);
    EXPECT_EQ(log.starts, 2);
    EXPECT_EQ(log.startByte, 7 * bytesPerBlock);
    EXPECT_EQ(log.closes, 2);
}

// A device playing in real time whose position stands still for 2 s counts
// as lost, but not while paused.
TEST_F(Play, ADeviceThatStopsPlayingIsLostButAPausedOneIsNot) {
    scriptedDeviceRunOnClock(true);
    ASSERT_TRUE(playStart(testEngine(), &song));
    const uint32_t losses = playDeviceStatus(&testEngine()->deviceWatch).losses;
    ASSERT_TRUE(playPause(testEngine(), true));
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(playDeviceStatus(&testEngine()->deviceWatch).losses, losses);
    ASSERT_TRUE(playPause(testEngine(), false));
    scriptedDeviceStall();
    ASSERT_TRUE(eventually([&] { return playDeviceStatus(&testEngine()->deviceWatch).losses == losses + 1; }));
    EXPECT_STREQ(playDeviceStatus(&testEngine()->deviceWatch).lostReason, "the sound device stopped playing");
    playStop(testEngine());
}

// Off the clock the position moves only when the test moves it: however long
// it stands still, the device plays on. Every test that holds the position
// for a while (longer under the sanitizers) counts on this.
TEST_F(Play, ADeviceMovedFromOutsideIsNotLostStandingStill) {
    ASSERT_TRUE(playStart(testEngine(), &song));
    const uint32_t losses = playDeviceStatus(&testEngine()->deviceWatch).losses;
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(playDeviceStatus(&testEngine()->deviceWatch).losses, losses);
    EXPECT_EQ(scriptedDeviceLog().opens, 1);
    playStop(testEngine());
}

TEST_F(Play, StopRightAfterStart) {
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(playStart(testEngine(), &song));
        ASSERT_TRUE(playStop(testEngine()));
    }
    ScriptedDeviceLog log = scriptedDeviceLog();
    EXPECT_EQ(log.opens, 20);
    EXPECT_EQ(log.closes, 20);
    EXPECT_EQ(tickCalls.load(), 20 * 101);  // no thread rendered after its stop
}

// Start and stop over and over while the render thread follows a moving play
// position and the main thread queries; run under ThreadSanitizer too.
TEST_F(Play, ManyStartsAndStopsWhileRendering) {
    for (int round = 0; round < 25; ++round) {
        ASSERT_TRUE(playStart(testEngine(), &song));
        for (uint64_t block = 1; block <= static_cast<uint64_t>(round % 7) + 1; ++block) {
            scriptedDeviceSetPlayedBytes(block * 37 * bytesPerBlock);
            int32_t shown = static_cast<int32_t>(block * 37 % 100);
            ASSERT_TRUE(eventually([&] {
                return getTimeMs(testEngine()) != 0 && testEngine()->ring.shownBlock.load() == shown;
            })) << "round "
                << round << " block " << block;
            EXPECT_GE(getTimeMs(testEngine()), 20);
            EXPECT_EQ(getOrder(testEngine()), 0);
        }
        if (round % 3 == 0) scriptedDeviceSetPlayedBytes(ringBytesAt44100 * 5 + bytesPerBlock * 50);
        ASSERT_TRUE(playStop(testEngine()));
        EXPECT_FALSE(renderIsBusy(testEngine()));
        EXPECT_EQ(getTimeMs(testEngine()), 0);
    }
    EXPECT_EQ(scriptedDeviceLog().closes, 25);
}

}  // namespace
