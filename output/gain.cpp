/*
 * Scales mixed frames in place by a volume that may change between calls. Each gainApply first
 * picks up a newly wanted volume, then runs frames through whatever is left of the slide, then
 * scales the rest by one constant factor. Progress stays in the record, so a slide may span
 * several calls.
 */
#include "output/gain.h"

namespace {
constexpr int32_t millisecondsPerSecond = 1000;
constexpr double gainToFactor = 1.0 / gainUnit;

// Each frame's factor is formed afresh from the slide's ends, not summed
// frame by frame: a long slide does not drift.
double slideFactor(const OutputGain& gain, int32_t frame) {
    // Divides by slideFrames: callers first check slideDone < slideFrames, which rules out 0.
    const double start = gain.from;
    const double span = static_cast<double>(gain.applied) - gain.from;
    return (start + span * frame / gain.slideFrames) * gainToFactor;
}

void scale(MixFrame& frame, double factor) {
    frame.left = static_cast<float>(static_cast<double>(frame.left) * factor);
    frame.right = static_cast<float>(static_cast<double>(frame.right) * factor);
}

// A new volume wanted starts a slide from wherever the last one got to.
void takeWanted(OutputGain* gain, int32_t rate) {
    const int32_t wanted = gain->wanted.load(std::memory_order_acquire);
    if (wanted == gain->applied) return;
    // Halfway through a slide from 0 to 65536 (120 of 240 frames), reached becomes 32768, so the
    // new slide begins without a jump.
    int32_t reached = gain->applied;
    if (gain->slideDone < gain->slideFrames)
        reached = static_cast<int32_t>(slideFactor(*gain, gain->slideDone) * gainUnit);
    gain->from = reached;
    gain->applied = wanted;
    // At 48000 Hz 240 frames, at 44100 Hz 220, the half frame dropped.
    gain->slideFrames = rate * gainSlideMilliseconds / millisecondsPerSecond;
    gain->slideDone = 0;
}
}  // namespace

void gainReset(OutputGain* gain) {
    gain->wanted.store(gainUnit, std::memory_order_relaxed);
    gain->applied = gainUnit;
    gain->from = gainUnit;
    gain->slideFrames = 0;
    gain->slideDone = 0;
}

void gainStart(OutputGain* gain) {
    // With applied already equal to wanted, the first gainApply starts no slide.
    gain->applied = gain->wanted.load(std::memory_order_acquire);
    gain->from = gain->applied;
    gain->slideFrames = 0;
    gain->slideDone = 0;
}

void gainSetWanted(OutputGain* gain, int32_t wanted) { gain->wanted.store(wanted, std::memory_order_release); }
int32_t gainWanted(const OutputGain* gain) { return gain->wanted.load(std::memory_order_acquire); }

void gainApply(OutputGain* gain, MixFrame* frames, int32_t count, int32_t rate) {
    takeWanted(gain, rate);
    int32_t done = 0;
    // The slide's first frame is still at from; applied itself is reached just after its last.
    for (; done < count && gain->slideDone < gain->slideFrames; ++done, ++gain->slideDone)
        scale(frames[done], slideFactor(*gain, gain->slideDone));
    if (gain->applied == gainUnit) return;
    const double factor = gain->applied * gainToFactor;
    for (; done < count; ++done) scale(frames[done], factor);
}
