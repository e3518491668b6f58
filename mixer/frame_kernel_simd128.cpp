// The WebAssembly SIMD kernel: the SSE2 kernel's arithmetic in the 128-bit
// vectors of WebAssembly, four frames per step. The sample pairs are read one
// frame at a time into lanes, split into s0 and s1 - s0 by 16-bit dot
// products, and interpolated in double lanes two frames at a time, exactly;
// each output frame then gets out + value * gain in double, rounded to float,
// as in the scalar loop. WebAssembly has no fused multiply-add in these
// instructions, so every product is rounded before its sum, as there.
#include "mixer/frame_kernels.h"

#if SONGBOX_SIMD128_KERNEL

#include <wasm_simd128.h>

#include "mixer/frame_kernel_common.h"

namespace {

constexpr int stepFrames = 4;
constexpr int pcmStepFloats = 8;  // floats per conversion step: two vectors of four

struct FourValues {
    v128_t frames01;  // two doubles
    v128_t frames23;
};

// Every step exact: see frame_kernels.h.
inline v128_t interpolateTwo(v128_t first, v128_t difference, v128_t weight) {
    const v128_t t = wasm_f64x2_mul(wasm_f64x2_convert_low_i32x4(weight), wasm_f64x2_splat(interpolationUnit));
    return wasm_f64x2_add(wasm_f64x2_convert_low_i32x4(first),
                          wasm_f64x2_mul(t, wasm_f64x2_convert_low_i32x4(difference)));
}

inline v128_t upperHalf(v128_t lanes) { return wasm_i32x4_shuffle(lanes, lanes, 2, 3, 2, 3); }

inline FourValues interpolateFour(v128_t pairs, v128_t fractions) {
    const v128_t first = wasm_i32x4_dot_i16x8(pairs, wasm_i32x4_splat(firstWeights));
    const v128_t difference = wasm_i32x4_dot_i16x8(pairs, wasm_i32x4_splat(differenceWeights));
    const v128_t weight = wasm_u32x4_shr(fractions, 1);
    return {interpolateTwo(first, difference, weight),
            interpolateTwo(upperHalf(first), upperHalf(difference), upperHalf(weight))};
}

// out + value * gain for one frame; values holds the value twice, gains is (L R).
inline void addOne(MixFrame* out, v128_t values, v128_t gains) {
    const v128_t sums = wasm_f64x2_promote_low_f32x4(wasm_v128_load64_zero(out));
    wasm_v128_store64_lane(out, wasm_f32x4_demote_f64x2_zero(wasm_f64x2_add(sums, wasm_f64x2_mul(values, gains))), 0);
}

inline void addFour(MixFrame* out, const FourValues& values, const v128_t gains[stepFrames]) {
    addOne(out, wasm_i64x2_shuffle(values.frames01, values.frames01, 0, 0), gains[0]);
    addOne(out + 1, wasm_i64x2_shuffle(values.frames01, values.frames01, 1, 1), gains[1]);
    addOne(out + 2, wasm_i64x2_shuffle(values.frames23, values.frames23, 0, 0), gains[2]);
    addOne(out + 3, wasm_i64x2_shuffle(values.frames23, values.frames23, 1, 1), gains[3]);
}

// Reads the next four frames and moves past them.
struct Reader {
    const int16_t* data;
    uint64_t position;  // of frame 0 of the next step
    uint64_t step;
    v128_t fractions;  // of the next step's four frames
    v128_t fractionStep;

    inline v128_t next() {
        const uint64_t p = position;
        const uint64_t s = step;
        const v128_t pairs =
            wasm_i32x4_make(loadPair(data, p), loadPair(data, p + s), loadPair(data, p + 2 * s), loadPair(data, p + 3 * s));
        position = p + stepFrames * s;
        return pairs;
    }

    inline v128_t nextFractions() {
        const v128_t current = fractions;
        fractions = wasm_i32x4_add(fractions, fractionStep);
        return current;
    }
};

Reader startReader(const FrameSpan& span) {
    const uint64_t p = span.position;
    const uint64_t s = span.step;
    const v128_t fractions = wasm_i32x4_make(static_cast<int32_t>(p), static_cast<int32_t>(p + s),
                                             static_cast<int32_t>(p + 2 * s), static_cast<int32_t>(p + 3 * s));
    return {span.data, p, s, fractions, wasm_i32x4_splat(static_cast<int32_t>(s * stepFrames))};
}

void mixPlainSimd128(const FrameSpan& span, const SideGains& gains) {
    Reader reader = startReader(span);
    const v128_t sideGains = wasm_f64x2_make(gains.left, gains.right);
    const v128_t frameGains[stepFrames] = {sideGains, sideGains, sideGains, sideGains};
    MixFrame* out = span.out;
    const int steps = span.count / stepFrames;
    for (int n = 0; n < steps; ++n, out += stepFrames) {
        const v128_t pairs = reader.next();
        addFour(out, interpolateFour(pairs, reader.nextFractions()), frameGains);
    }
    scalarFrameKernels.plain(tailOf(span, steps * stepFrames), gains);
}

// The frames after the last whole step go through the reference loop.
void mixRampedSimd128(const FrameSpan& span, SideGains& running, const SideGains& slope) {
    if (rampTakesScalarChain(span, running, slope)) return;
    Reader reader = startReader(span);
    const v128_t slopes = wasm_f64x2_make(slope.left, slope.right);
    const v128_t twoFrames = wasm_f64x2_add(slopes, slopes);
    const v128_t threeFrames = wasm_f64x2_add(twoFrames, slopes);
    const v128_t fourFrames = wasm_f64x2_add(twoFrames, twoFrames);
    v128_t first = wasm_f64x2_make(running.left, running.right);
    MixFrame* out = span.out;
    const int steps = span.count / stepFrames;
    for (int n = 0; n < steps; ++n, out += stepFrames) {
        const v128_t frameGains[stepFrames] = {first, wasm_f64x2_add(first, slopes), wasm_f64x2_add(first, twoFrames),
                                               wasm_f64x2_add(first, threeFrames)};
        const v128_t pairs = reader.next();
        addFour(out, interpolateFour(pairs, reader.nextFractions()), frameGains);
        first = wasm_f64x2_add(first, fourFrames);
    }
    finishRampedSpan(scalarFrameKernels, span, steps * stepFrames, running, slope);
}

// Clipped before rounding, which keeps every float in the int32 range of the
// conversion; narrowing to int16 then saturates nothing. Rounding is to
// nearest, halfway cases to even, as in the scalar conversion. The mixer
// never makes a NaN; one would become 0 here.
inline v128_t convertFour(const float* source) {
    const v128_t clipped =
        wasm_f32x4_min(wasm_f32x4_max(wasm_v128_load(source), wasm_f32x4_splat(pcm16Min)), wasm_f32x4_splat(pcm16Max));
    return wasm_i32x4_trunc_sat_f32x4(wasm_f32x4_nearest(clipped));
}

void convertSimd128(int16_t* destination, const MixFrame* source, int32_t frames) {
    const float* floats = &source->left;
    const int32_t count = 2 * frames;
    int32_t i = 0;
    for (; i + pcmStepFloats <= count; i += pcmStepFloats) {
        wasm_v128_store(destination + i, wasm_i16x8_narrow_i32x4(convertFour(floats + i), convertFour(floats + i + 4)));
    }
    finishPcm16(scalarFrameKernels, destination, source, frames, i);
}

}  // namespace

const FrameKernels simd128FrameKernels{mixPlainSimd128, mixRampedSimd128, convertSimd128};

#endif
