// The voice mixer. Each voice's frames of a call are cut into spans: a span
// ends at the loop boundary, at the end of a ramp, or at the end of the call,
// whichever comes first, found by one division before its frames are mixed.
// After a span the position wraps, reflects or stops at the boundary.
#include "mixer/mixer.h"

#include <atomic>
#include <cstdint>

#include "mixer/fixed_point.h"
#include "mixer/frame_kernels.h"
#include "mixer/mix_frames.h"
#include "mixer/mix_kernel.h"
#include "mixer/sample_loop.h"
#include "mixer/voice.h"
#include "mixer/volume_ramp.h"

namespace {
// Set before playback starts, read by the render thread; relaxed will do.
std::atomic<bool> silentVoiceSkip{true};

// What a call of mixVoices runs with, read once per call.
struct MixSettings {
    const FrameKernels& kernels;
    // A voice with both gains 0 and no ramp adds value x 0 to each float,
    // which changes none (the frames start at +0.0 and never hold -0.0); it
    // is only moved on, as mixing would move it.
    bool skipSilent;
    // Nothing is to be heard: every span is only moved on, a ramped one
    // to the gains it ends on, which are kept.
    bool unheard;
    int32_t rampLength;  // the mixer's, at its rate
    float rampLengthInv;
};

// 32.32 step of 256 Hz at 44100 Hz: bounds the span of a voice whose step is
// 0, which does not move at all.
constexpr uint64_t zeroStepDivisor = 24932236;

struct SpanLimit {
    int frames;          // frames of the span
    bool reached;        // the span ends at the boundary
    bool passed;         // ...and the position really got there (not with a step of 0)
    int64_t boundary;    // the boundary frame
    uint64_t overshoot;  // 32.32 distance beyond the boundary, in the direction of travel, after the span
};

// Output frames after which a position that moves by step has covered distance.
uint64_t framesToCover(uint64_t distance, uint64_t step) {
    return distance / step + (distance % step != 0 ? 1 : 0);
}

// The boundary is the loop end moving forward (the sample's end once past the
// loop end), the loop start moving backward. A position already beyond it
// gives an empty span.
SpanLimit limitSpan(const Voice& voice, const LoopBounds& loop, uint64_t position, uint64_t step,
                    int remaining) {
    const bool forward = voice.direction == directionForward;
    const int64_t boundary = !forward ? loop.start : voice.position > loop.end ? loop.sampleEnd : loop.end;
    const uint64_t target = makeFixed(boundary, 0);
    const bool beyond = forward ? static_cast<int64_t>(position) > static_cast<int64_t>(target)
                                : static_cast<int64_t>(position) < static_cast<int64_t>(target);
    // Both differences are exact: their true values lie in [0, 2^64).
    const uint64_t distance = (forward != beyond) ? target - position : position - target;
    if (beyond) return {0, true, true, boundary, distance};

    // Computed for any distance: a step long enough to cross more than 2^24
    // frames in one call must still stop at the boundary.
    const uint64_t divisor = step != 0 ? step : zeroStepDivisor;
    const uint64_t frames = framesToCover(distance, divisor);
    if (frames > static_cast<uint64_t>(remaining)) return {remaining, false, false, boundary, 0};
    const bool passed = step != 0 || distance == 0;
    return {static_cast<int>(frames), true, passed, boundary, frames * step - distance};
}

// Frames at the start of a span whose position lies before frame 0.
int framesBeforeData(uint64_t position, uint64_t step, bool forward, int frames) {
    if (static_cast<int64_t>(position) >= 0) return 0;
    if (!forward || step == 0) return frames;
    const uint64_t before = framesToCover(0 - position, step);
    return before < static_cast<uint64_t>(frames) ? static_cast<int>(before) : frames;
}

void passBoundary(Voice& voice, const Sample& sample, const LoopBounds& loop, const SpanLimit& limit) {
    const bool looped = sample.loopMode == loopForward || sample.loopMode == loopPingPong;
    if (!looped || loop.length <= 0) {
        stopVoice(voice);
        return;
    }
    // A step of 0 leaves the position where it was, inside the loop.
    if (!limit.passed) return;
    if (sample.loopMode == loopForward) {
        // Backward in a forward loop is a state updateVoice never makes; it
        // resumes at the loop start rather than stalling there.
        const uint64_t position = voice.direction == directionForward
                                      ? wrapForwardLoop(loop, limit.boundary, limit.overshoot)
                                      : makeFixed(loop.start, 0);
        storeVoicePosition(voice, position);
        voice.direction = directionForward;
        return;
    }
    const LoopLanding landing = voice.direction == directionForward
                                    ? reflectPastEnd(loop, limit.boundary, limit.overshoot)
                                    : reflectPastStart(loop, limit.overshoot);
    storeVoicePosition(voice, landing.position);
    voice.direction = landing.direction;
}

// Frames before the data read frame 0 in place of frame -1 on the scalar
// path; the rest go to the kernel.
void mixPlain(const FrameKernels& kernels, SpanCursor& cursor, const SideGains& gains, MixFrame* out, int count,
              int leading) {
    mixPlainFrames<true>(cursor, gains, out, leading);
    const FrameSpan span{cursor.data, cursor.position, cursor.step, out + leading, count - leading};
    kernels.plain(span, gains);
    cursor.position += static_cast<uint64_t>(span.count) * cursor.step;
}

void mixRamped(const FrameKernels& kernels, SpanCursor& cursor, SideGains& running, const SideGains& slope,
               MixFrame* out, int count, int leading) {
    mixRampedFrames<true>(cursor, running, slope, out, leading);
    const FrameSpan span{cursor.data, cursor.position, cursor.step, out + leading, count - leading};
    kernels.ramped(span, running, slope);
    cursor.position += static_cast<uint64_t>(span.count) * cursor.step;
}

// An unheard span of a looped voice that reaches its boundary takes every
// frame left instead: the landing functions fold any overshoot, however
// many times it crosses the loop, to where span after span would have put
// the voice, so a short loop costs one span per call, not one per turn.
// (Backward in a forward loop resumes at the loop start whatever the
// overshoot: that landing is left to the span it ends.)
void foldUnheardLoops(const Sample& sample, bool forward, uint64_t step, int remaining, SpanLimit* limit) {
    const bool folds = sample.loopMode == loopPingPong || (sample.loopMode == loopForward && forward);
    if (!folds || !limit->reached || !limit->passed || step == 0) return;
    const uint64_t more = static_cast<uint64_t>(remaining - limit->frames);
    if (more > (UINT64_MAX - limit->overshoot) / step) return;  // kept below 2^64
    limit->overshoot += more * step;
    limit->frames = remaining;
}

// The factors a ramped span of frames frames reaches, without its frames:
// the chain of single additions that every kernel's factors equal, formed
// at once when no addition of it rounds. A short chain is cheaper to run
// than that test.
constexpr int shortRampChain = 32;  // frames

void reachRampEnd(SideGains& running, const SideGains& slope, int frames) {
    if (frames > shortRampChain && rampIsExact(running, slope, frames)) {
        running.left += frames * slope.left;
        running.right += frames * slope.right;
        return;
    }
    for (int k = 0; k < frames; ++k) {
        running.left += slope.left;
        running.right += slope.right;
    }
}

// Mixes one span of the voice into out and moves the voice past it.
// Returns the frames the span covered.
int mixSpan(const MixSettings& settings, Voice& voice, MixFrame* out, int remaining) {
    const Sample& sample = *voice.sample;
    const LoopBounds loop = loopBounds(sample);
    const bool forward = voice.direction == directionForward;
    const uint64_t step = voiceStep(voice);
    SpanCursor cursor{sample.data, voicePosition(voice), forward ? step : 0 - step};

    SpanLimit limit = limitSpan(voice, loop, cursor.position, step, remaining);
    const RampSpan ramp = beginRamp(voice, settings.rampLength, settings.rampLengthInv);
    if (ramp.frames > 0 && limit.frames > ramp.frames) {
        limit.frames = ramp.frames;  // the span ends with the ramp, short of the boundary
        limit.reached = false;
    }
    if (settings.unheard && ramp.frames <= 0) foldUnheardLoops(sample, forward, step, remaining, &limit);
    const int frames = limit.frames;
    const int leading = framesBeforeData(cursor.position, step, forward, frames);

    if (ramp.frames > 0) {
        const GainFactors start = effectiveGains(voice);
        SideGains running{start.left, start.right};
        const SideGains slope{ramp.slope.left, ramp.slope.right};
        if (settings.unheard) {
            reachRampEnd(running, slope, frames);
            cursor.position += static_cast<uint64_t>(frames) * cursor.step;
        } else {
            mixRamped(settings.kernels, cursor, running, slope, out, frames, leading);
        }
        endRampSpan(voice, running, frames, ramp.frames);
    } else if (settings.unheard || (settings.skipSilent && voice.leftGain == 0 && voice.rightGain == 0)) {
        cursor.position += static_cast<uint64_t>(frames) * cursor.step;
    } else {
        const GainFactors plain = plainGains(voice);
        mixPlain(settings.kernels, cursor, SideGains{plain.left, plain.right}, out, frames, leading);
    }

    if (limit.reached) {
        passBoundary(voice, sample, loop, limit);
    } else {
        storeVoicePosition(voice, cursor.position);
    }
    return frames;
}

void mixVoice(const MixSettings& settings, Voice& voice, MixFrame* out, int count) {
    int remaining = count;
    while (remaining > 0 && voice.sample != nullptr) {
        const int frames = mixSpan(settings, voice, out, remaining);
        if (out) out += frames;  // null when nothing is heard
        remaining -= frames;
    }
}
}  // namespace

void mixSetSilentVoiceSkip(bool enabled) { silentVoiceSkip.store(enabled, std::memory_order_relaxed); }

namespace {
void mixAll(Mixer* mixer, const MixSettings& settings, MixFrame* frames, int count) {
    if (count <= 0) return;
    Voice* voices = mixer->voices;
    for (int i = 0; i < mixedVoiceCount; ++i) {
        if (voices[i].sample != nullptr) mixVoice(settings, voices[i], frames, count);
    }
}
}  // namespace

void mixVoices(Mixer* mixer, MixFrame* frames, int count) {
    mixAll(mixer,
           {frameKernels(mixKernelActive()), silentVoiceSkip.load(std::memory_order_relaxed), false,
            mixer->rampLength, mixer->rampLengthInv},
           frames, count);
}

void mixVoicesUnheard(Mixer* mixer, MixFrame*, int count) {
    mixAll(mixer, {frameKernels(mixKernelActive()), true, true, mixer->rampLength, mixer->rampLengthInv},
           nullptr, count);
}
