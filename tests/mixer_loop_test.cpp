// The constant-time loop wrap and ping-pong reflection against the repeated
// operations they replace, over many loops and overshoots.
#include <gtest/gtest.h>

#include <cstdint>

#include "mixer/fixed_point.h"
#include "mixer/sample_loop.h"

namespace {

// Checks the constant-time landing functions of a sample loop against slow models that apply one
// wrap or one reflection at a time. Positions are 32.32 fixed point, the whole frame in the high
// 32 bits, so unit is one frame and adding 1 moves by 2^-32. Each sweep places a position past a
// boundary, runs the model on it and expects the function, given only the loop and the overshoot,
// to land on the same bits. Overshoots too large for the models are checked only for landing
// inside the loop.
constexpr int64_t unit = int64_t{1} << 32;
// The edges of a fraction: zero, the smallest step, both sides of one half, and the two largest
// values, where an error of 2^-32 carries into the whole frame.
constexpr uint32_t fractions[] = {0u, 1u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};

LoopBounds makeLoop(int64_t start, int64_t length, int64_t sampleEnd) {
    return {start, start + length, length, sampleEnd};
}

// Subtract the loop length until the integer part is below the loop end.
int64_t naiveWrap(const LoopBounds& loop, int64_t position) {
    while ((position >> 32) >= loop.end) position -= loop.length * unit;
    return position;
}

// Reflect p to 2b - p - 2^-32 at the boundary passed, until inside the loop.
LoopLanding naiveReflect(const LoopBounds& loop, int64_t position, bool forward) {
    // The caller says which boundary was passed, so the first reflection happens without a test,
    // even for an overshoot of 0.
    int32_t direction;
    if (forward) {
        position = 2 * loop.end * unit - position - 1;
        direction = directionBackward;
    } else {
        position = 2 * loop.start * unit - position - 1;
        direction = directionForward;
    }
    // Only the boundary ahead in the current direction is tested. A position 2^-32 below the start
    // that moves forward is therefore accepted as a landing. For loop 3..5, 8.0 past the end
    // reflects to just under 2.0 backward, which is below 3, and then to 4.0 forward.
    for (;;) {
        if (direction == directionBackward && (position >> 32) < loop.start) {
            position = 2 * loop.start * unit - position - 1;
            direction = directionForward;
        } else if (direction == directionForward && (position >> 32) >= loop.end) {
            position = 2 * loop.end * unit - position - 1;
            direction = directionBackward;
        } else {
            // With a loop start of 0 the position may be -1 unit; the cast keeps its two's
            // complement bits, the form in which the landing is compared.
            return {static_cast<uint64_t>(position), direction};
        }
    }
}

TEST(SampleLoopTest, ForwardWrapMatchesRepeatedSubtraction) {
    for (int64_t start : {0, 3, 10}) {
        for (int64_t length : {1, 2, 7, 20}) {
            for (int64_t extra : {0, 5}) {  // boundary: the loop end, or a sample end beyond it
                const LoopBounds loop = makeLoop(start, length, start + length + extra);
                // The same as the sample end given to makeLoop. With extra 5 the position starts
                // at least five frames beyond the loop end, so even an overshoot of 0 has to wrap.
                const int64_t boundary = loop.end + extra;
                // Goes round the loop at least five times. For loop 10..17 a whole overshoot of 8
                // gives 25, then 18, then 11.
                for (int64_t whole = 0; whole < 5 * length + 3; ++whole) {
                    for (uint32_t fraction : fractions) {
                        const uint64_t overshoot = static_cast<uint64_t>(whole) << 32 | fraction;
                        const int64_t position = boundary * unit + static_cast<int64_t>(overshoot);
                        ASSERT_EQ(static_cast<uint64_t>(naiveWrap(loop, position)),
                                  wrapForwardLoop(loop, boundary, overshoot))
                            << "loop " << start << "+" << length << " boundary " << boundary << " overshoot "
                            << whole << "+" << fraction;
                    }
                }
            }
        }
    }
}

TEST(SampleLoopTest, ReflectionPastTheEndMatchesRepeatedReflection) {
    for (int64_t start : {0, 3, 10}) {
        for (int64_t length : {1, 2, 7, 20}) {
            for (int64_t extra : {0, 4}) {
                const LoopBounds loop = makeLoop(start, length, start + length + extra);
                const int64_t boundary = loop.end + extra;
                for (int64_t whole = 0; whole < 5 * length + 3; ++whole) {
                    for (uint32_t fraction : fractions) {
                        const uint64_t overshoot = static_cast<uint64_t>(whole) << 32 | fraction;
                        const int64_t position = boundary * unit + static_cast<int64_t>(overshoot);
                        const LoopLanding expected = naiveReflect(loop, position, true);
                        // The function sees the boundary and the overshoot separately, while the
                        // model gets their sum; both must agree when the boundary lies four frames
                        // beyond the loop end.
                        const LoopLanding landing = reflectPastEnd(loop, boundary, overshoot);
                        ASSERT_EQ(expected.position, landing.position)
                            << "loop " << start << "+" << length << " overshoot " << whole << "+" << fraction;
                        ASSERT_EQ(expected.direction, landing.direction);
                    }
                }
            }
        }
    }
}

TEST(SampleLoopTest, ReflectionPastTheStartMatchesRepeatedReflection) {
    for (int64_t start : {0, 3, 10}) {
        for (int64_t length : {1, 2, 7, 20}) {
            const LoopBounds loop = makeLoop(start, length, start + length);
            for (int64_t whole = 0; whole < 5 * length + 3; ++whole) {
                for (uint32_t fraction : fractions) {
                    const uint64_t overshoot = static_cast<uint64_t>(whole) << 32 | fraction;
                    // Backward movement passes the start downward, so the overshoot is subtracted.
                    // For a loop start of 0 the position is negative, and the model relies on the
                    // right shift rounding down.
                    const int64_t position = start * unit - static_cast<int64_t>(overshoot);
                    const LoopLanding expected = naiveReflect(loop, position, false);
                    const LoopLanding landing = reflectPastStart(loop, overshoot);
                    ASSERT_EQ(expected.position, landing.position)
                        << "loop " << start << "+" << length << " overshoot " << whole << "+" << fraction;
                    ASSERT_EQ(expected.direction, landing.direction);
                }
            }
        }
    }
}

TEST(SampleLoopTest, WorkedPingPongTurns) {
    const LoopBounds loop = makeLoop(10, 20, 30);
    // 30.0 passes the loop end: 29 + (2^32 - 1) / 2^32, backward.
    const LoopLanding atEnd = reflectPastEnd(loop, 30, 0);
    EXPECT_EQ(makeFixed(29, 0xFFFFFFFFu), atEnd.position);
    EXPECT_EQ(directionBackward, atEnd.direction);
    // 9.99... passes the loop start: exactly 10.0, forward.
    const LoopLanding atStart = reflectPastStart(loop, 1);
    EXPECT_EQ(makeFixed(10, 0), atStart.position);
    EXPECT_EQ(directionForward, atStart.direction);
    // Landing exactly on the start reflects to one unit below it.
    const LoopLanding exact = reflectPastStart(loop, 0);
    EXPECT_EQ(makeFixed(9, 0xFFFFFFFFu), exact.position);
    EXPECT_EQ(directionForward, exact.direction);
}

// A step of up to 2^64 - 1 units crosses a short loop billions of times in
// one frame; the landing still comes at once and lies inside the loop.
TEST(SampleLoopTest, HugeOvershootsLandInsideTheLoop) {
    // No 0 here: past the start that overshoot lands one unit below the loop, which the range
    // checks would reject. The last value is 40000.0 frames, as the product is formed before the
    // shift.
    const uint64_t overshoots[] = {UINT64_MAX, UINT64_MAX - 1, uint64_t{1} << 63, 40000 * uint64_t{1} << 32};
    // The last length puts the loop end exactly at INT32_MAX, the highest whole frame a position
    // can have.
    for (int64_t length : {int64_t{1}, int64_t{3}, int64_t{1000}, int64_t{INT32_MAX} - 5}) {
        const LoopBounds loop = makeLoop(5, length, 5 + length);
        for (uint64_t overshoot : overshoots) {
            const int64_t wrapped = fixedInteger(wrapForwardLoop(loop, loop.end, overshoot));
            EXPECT_GE(wrapped, loop.start);
            EXPECT_LT(wrapped, loop.end);
            for (const LoopLanding& landing :
                 {reflectPastEnd(loop, loop.end, overshoot), reflectPastStart(loop, overshoot)}) {
                EXPECT_GE(fixedInteger(landing.position), loop.start);
                EXPECT_LT(fixedInteger(landing.position), loop.end);
            }
        }
    }
}

TEST(SampleLoopTest, BoundsAreHeldToThePositionRange) {
    Sample sample{};
    sample.length = 0xFFFFFFF0u;
    sample.loopStart = 0xF0000000u;
    sample.loopLength = 0x0FFFFFF0u;
    // Start and end both exceed INT32_MAX and are held to it separately, so the loop collapses to
    // length 0 instead of keeping its stored length.
    const LoopBounds loop = loopBounds(sample);
    EXPECT_EQ(INT32_MAX, loop.start);
    EXPECT_EQ(INT32_MAX, loop.end);
    EXPECT_EQ(0, loop.length);
    EXPECT_EQ(INT32_MAX, loop.sampleEnd);
    sample.loopStart = 4;
    sample.loopLength = 6;
    sample.length = 12;
    // Values in range pass through unchanged, and the end is start plus length: 4 + 6 = 10, apart
    // from the sample end at 12.
    const LoopBounds plain = loopBounds(sample);
    EXPECT_EQ(4, plain.start);
    EXPECT_EQ(10, plain.end);
    EXPECT_EQ(6, plain.length);
    EXPECT_EQ(12, plain.sampleEnd);
}

}  // namespace
