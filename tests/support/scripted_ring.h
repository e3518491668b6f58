// What a stream of the scripted device holds, against a render of the same
// song from its start: the ring holds the song's next frames from the one
// being heard, each frame at its place modulo the ring.
#pragma once

#include <gtest/gtest.h>
#include <songbox/songbox.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/audio_scripted.h"

// rendered holds the song's frames from its start, at least to a ring past
// firstFrame, the first frame of the block being heard.
inline void expectScriptedRingHolds(int32_t stream, const std::vector<int16_t>& rendered, int64_t firstFrame) {
    constexpr int64_t frameBytes = SONGBOX_CHANNELS * sizeof(int16_t);
    const int64_t ringFrames = scriptedDeviceRingBytesOf(stream) / frameBytes;
    const auto* ring = static_cast<const int16_t*>(scriptedDeviceRingOf(stream));
    ASSERT_NE(ring, nullptr);
    ASSERT_GT(ringFrames, 0);
    ASSERT_GE(static_cast<int64_t>(rendered.size()), SONGBOX_CHANNELS * (firstFrame + ringFrames));
    for (int64_t frame = firstFrame; frame < firstFrame + ringFrames; ++frame) {
        const int64_t place = frame % ringFrames;
        if (std::memcmp(ring + SONGBOX_CHANNELS * place, rendered.data() + SONGBOX_CHANNELS * frame, frameBytes) != 0) {
            ADD_FAILURE() << "stream " << stream << " from frame " << firstFrame << ": frame " << frame
                          << " of the song is not at its place " << place << " in the ring";
            return;
        }
    }
}
