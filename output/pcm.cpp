#include <algorithm>
#include <cmath>

#include "output/play.h"

namespace {

constexpr float pcm16Min = -32768.0f;
constexpr float pcm16Max = 32767.0f;

// Clipping before rounding gives the same result as after it, and keeps lrint
// in range. lrint rounds halfway cases to even under the default rounding
// mode, which nothing in the program changes.
int16_t toPcm16(float value) { return static_cast<int16_t>(std::lrint(std::clamp(value, pcm16Min, pcm16Max))); }

}  // namespace

void convertToPcm16(int16_t* destination, const MixFrame* source, int32_t frameCount) {
    if (frameCount <= 0 || !destination || !source) return;
    for (int32_t i = 0; i < frameCount; ++i) {
        destination[2 * i] = toPcm16(source[i].left);
        destination[2 * i + 1] = toPcm16(source[i].right);
    }
}
