// The scripted device with several streams open at once: each open takes the
// lowest free place, an open with none free fails, and every stream keeps its
// own ring, position, loss, pause and log, while the device's log counts them
// all. The tests of the output and the public calls lean on these.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio.h"
#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/scripted_device_test.h"

namespace {

using namespace std::chrono_literals;

constexpr int32_t rate = 44100;
constexpr int32_t channels = 2;
constexpr int32_t bitsPerSample = 16;
constexpr uint32_t ringBytes = 4096;

const AudioDeviceOps& device = scriptedAudioDevice;

class ScriptedStreams : public ScriptedDeviceTest {
protected:
    // Opens, prepares on a ring of its own and starts a stream.
    void* play(std::vector<uint8_t>* ring) {
        void* handle = device.open(rate, channels, bitsPerSample);
        if (!handle) return nullptr;
        ring->assign(ringBytes, 0);
        device.prepare(handle, ring->data(), ringBytes);
        device.start(handle, 0);
        return handle;
    }
    void finish(void* handle) {
        device.reset(handle);
        device.close(handle);
    }
};

TEST_F(ScriptedStreams, OpensTakeTheLowestFreePlaceUntilNoneIsLeft) {
    std::vector<uint8_t> rings[scriptedDeviceStreamCount];
    void* handles[scriptedDeviceStreamCount];
    for (int32_t s = 0; s < scriptedDeviceStreamCount; ++s) {
        handles[s] = play(&rings[s]);
        ASSERT_NE(handles[s], nullptr) << "stream " << s;
        EXPECT_TRUE(scriptedDeviceIsOpenOf(s));
        EXPECT_EQ(scriptedDeviceRingOf(s), rings[s].data());
        EXPECT_EQ(scriptedDeviceRingBytesOf(s), ringBytes);
        EXPECT_EQ(scriptedDeviceOpenStreams(), s + 1);
    }
    EXPECT_EQ(device.open(rate, channels, bitsPerSample), nullptr) << "every place is taken";
    EXPECT_EQ(std::string(device.openError()), "the scripted device has no stream free");
    EXPECT_EQ(scriptedDeviceLog().opens, scriptedDeviceStreamCount + 1);

    // The place a close leaves is the next open's; the others keep theirs.
    finish(handles[1]);
    EXPECT_FALSE(scriptedDeviceIsOpenOf(1));
    EXPECT_EQ(scriptedDeviceRingOf(1), nullptr);
    EXPECT_EQ(scriptedDeviceOpenStreams(), scriptedDeviceStreamCount - 1);
    std::vector<uint8_t> another;
    void* again = play(&another);
    EXPECT_EQ(again, handles[1]);
    EXPECT_EQ(scriptedDeviceRingOf(1), another.data());
    EXPECT_EQ(scriptedDeviceRingOf(0), rings[0].data());
    EXPECT_EQ(scriptedDeviceLogOf(1).opens, 2);
    EXPECT_EQ(scriptedDeviceLogOf(1).closes, 1);
    EXPECT_EQ(scriptedDeviceLogOf(2).opens, 1);
    EXPECT_EQ(scriptedDeviceLogOf(2).closes, 0);

    for (void* handle : handles) finish(handle);
    EXPECT_EQ(scriptedDeviceOpenStreams(), 0);
    EXPECT_FALSE(scriptedDeviceIsOpen());
    const ScriptedDeviceLog log = scriptedDeviceLog();
    EXPECT_EQ(log.prepares, scriptedDeviceStreamCount + 1);
    EXPECT_EQ(log.starts, scriptedDeviceStreamCount + 1);
    EXPECT_EQ(log.closes, scriptedDeviceStreamCount + 1);

    // A failed open takes no place and is the device's alone to count.
    scriptedDeviceFailOpen(true);
    EXPECT_EQ(device.open(rate, channels, bitsPerSample), nullptr);
    EXPECT_EQ(std::string(device.openError()), "the scripted device was told to fail");
    EXPECT_EQ(scriptedDeviceLogOf(0).opens, 1);
    EXPECT_EQ(scriptedDeviceLog().opens, scriptedDeviceStreamCount + 3);  // and the one with none free
}

// What a test sets on one stream shows on that one alone; the calls without
// a number act on stream 0.
TEST_F(ScriptedStreams, EachStreamHasItsOwnPositionLossPauseAndDropouts) {
    std::vector<uint8_t> ringA;
    std::vector<uint8_t> ringB;
    void* a = play(&ringA);
    void* b = play(&ringB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);

    scriptedDeviceSetPlayedBytes(400);
    scriptedDeviceSetPlayedBytesOf(1, 800);
    EXPECT_EQ(device.playedBytes(a), 400u);
    EXPECT_EQ(device.playedBytes(b), 800u);
    EXPECT_EQ(scriptedDevicePositionReadsOf(0), 1u);
    EXPECT_EQ(scriptedDevicePositionReadsOf(1), 1u);

    scriptedDeviceSetDropoutsOf(1, 3, 300);
    EXPECT_EQ(device.underruns(a), 0u);
    EXPECT_EQ(device.underruns(b), 3u);
    EXPECT_EQ(device.silentFrames(b), 300u);

    device.pause(b, true);
    EXPECT_TRUE(scriptedDeviceIsPausedOf(1));
    EXPECT_FALSE(scriptedDeviceIsPaused());
    scriptedDeviceSetPlayedBytesOf(1, 1200);
    EXPECT_EQ(device.playedBytes(b), 800u) << "a paused stream holds its position";
    device.pause(b, false);
    EXPECT_EQ(device.playedBytes(b), 1200u);
    EXPECT_EQ(scriptedDeviceLogOf(1).pauses, 1);
    EXPECT_EQ(scriptedDeviceLogOf(0).pauses, 0);

    scriptedDeviceLoseOf(1, "stream 1 is gone");
    scriptedDeviceSetPlayedBytesOf(1, 1600);
    EXPECT_EQ(device.failure(a), nullptr);
    EXPECT_EQ(std::string(device.failure(b)), "stream 1 is gone");
    EXPECT_EQ(device.playedBytes(b), 1200u) << "a lost stream stops counting";
    scriptedDeviceLose("stream 0 is gone");
    EXPECT_EQ(std::string(device.failure(a)), "stream 0 is gone");

    // Opened again, the stream plays anew.
    finish(b);
    void* back = play(&ringB);
    EXPECT_EQ(back, b);
    EXPECT_EQ(device.failure(back), nullptr);
    finish(back);
    finish(a);
}

// A loss on the clock is the whole device's: every stream open reports it,
// and none opens while the device is down.
TEST_F(ScriptedStreams, ALossOnTheClockTakesEveryStream) {
    scriptedDeviceRunOnClock(true);
    scriptedDeviceLoseOnClock(1, 0, "the sound server is gone");
    std::vector<uint8_t> ringA;
    std::vector<uint8_t> ringB;
    void* a = play(&ringA);
    void* b = play(&ringB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_TRUE(device.playsInRealTime(a));
    ASSERT_TRUE(eventually([&] { return device.failure(b) != nullptr; }));
    EXPECT_EQ(std::string(device.failure(a)), "the sound server is gone");
    const uint64_t heldAt = device.playedBytes(a);
    std::this_thread::sleep_for(20ms);  // a stream still counting would move on by 3528 bytes
    EXPECT_EQ(device.playedBytes(a), heldAt);
    EXPECT_EQ(device.open(rate, channels, bitsPerSample), nullptr);
    finish(a);
    finish(b);
}

}  // namespace
