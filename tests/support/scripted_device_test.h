// Tests that play on the scripted device: it is cleared and chosen for the
// output before each test, and given up after it, however the test ended.
#pragma once

#include <gtest/gtest.h>

#include "platform/audio.h"
#include "platform/audio_scripted.h"

class ScriptedDeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        scriptedDeviceClear();
        setAudioDevice(&scriptedAudioDevice);
    }
    void TearDown() override { setAudioDevice(nullptr); }
};
