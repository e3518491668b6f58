// libxmp playing a module, for the tests that hold our timing against it.
#pragma once

#include <gtest/gtest.h>
#include <xmp.h>

#include <cstdint>
#include <string>

constexpr int32_t libxmpFrameBytes = 4;  // 16-bit stereo, libxmp's default format

// Plays path at rate with the cheapest interpolation (only timing counts),
// handing each of its ticks to onTick(info, frames made before it) until
// onTick returns false, libxmp stops, or capFrames frames are made. The
// frames made before the stop; -1, with a test failure, when libxmp does
// not load the module.
template <typename OnTick>
int64_t libxmpPlay(const std::string& path, int32_t rate, int64_t capFrames, OnTick onTick) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, path.c_str()) != 0) {
        ADD_FAILURE() << "libxmp does not load " << path;
        xmp_free_context(context);
        return -1;
    }
    EXPECT_EQ(xmp_start_player(context, rate, 0), 0);
    xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_NEAREST);
    int64_t frames = 0;
    while (frames < capFrames && xmp_play_frame(context) == 0) {
        xmp_frame_info info{};
        xmp_get_frame_info(context, &info);
        if (!onTick(info, frames)) break;
        frames += info.buffer_size / libxmpFrameBytes;
    }
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return frames;
}
