// The AVX2 kernel: eight frames per step. The sample pairs are read one
// frame at a time into vector lanes (a gather is no faster here), their
// interpolation is formed exactly with integer multiplies, and each output
// float gets out + value * gain in double and is rounded to float, as in the
// scalar loop.
//
// Only the functions below carry the AVX2 target; nothing inline from a
// shared header is compiled for it, so no AVX2 code can stand in for the
// generic callers of such a function. The helpers of frame_kernel_common.h
// are forced inline, into these functions alone.
#if defined(__x86_64__)

#include <immintrin.h>

#include "mixer/frame_kernel_common.h"

#define SONGBOX_AVX2 gnu::target("avx2")

namespace {

constexpr int stepFrames = 8;
constexpr int pcmStepFloats = 16;  // floats per conversion step: two vectors of eight

// The eight frames of a step lie in 32-bit lanes in the order 0 4 2 6 1 5 3 7:
// the even lanes, as the low halves of 64-bit lanes, hold frames 0 2 1 3, the
// odd lanes frames 4 6 5 7. The values of frames 0 2 1 3 in double lanes,
// (v0 v2 | v1 v3), become (v0 v0 | v1 v1) and (v2 v2 | v3 v3) by in-lane
// unpacks: frames 0, 1 and 2, 3 as they lie in memory.
constexpr int laneFrame[stepFrames] = {0, 4, 2, 6, 1, 5, 3, 7};

struct EightValues {
    __m256d frames0213;
    __m256d frames4657;
};

[[SONGBOX_AVX2, gnu::always_inline]] inline EightValues interpolateEight(__m256i pairs, __m256i fractions) {
    const __m256i twiceDifference = _mm256_madd_epi16(pairs, _mm256_set1_epi32(twiceDifferenceWeights));
    const __m256i biasedFirst =
        _mm256_add_epi32(_mm256_madd_epi16(pairs, _mm256_set1_epi32(firstWeights)), _mm256_set1_epi32(valueBiasHigh));
    const __m256i weight = _mm256_srli_epi32(fractions, 1);
    // The multiply takes the low halves of the 64-bit lanes as signed 32-bit
    // numbers; the odd lanes are shifted down to them. biasedFirst goes to the
    // upper halves: 2^32 s0 plus the bits of the bias.
    const __m256i even =
        _mm256_add_epi64(_mm256_mul_epi32(weight, twiceDifference), _mm256_slli_epi64(biasedFirst, 32));
    const __m256i odd =
        _mm256_add_epi64(_mm256_mul_epi32(_mm256_srli_epi64(weight, 32), _mm256_srli_epi64(twiceDifference, 32)),
                         _mm256_blend_epi32(_mm256_setzero_si256(), biasedFirst, 0xAA));
    const __m256d bias = _mm256_set1_pd(valueBias);
    return {_mm256_sub_pd(_mm256_castsi256_pd(even), bias), _mm256_sub_pd(_mm256_castsi256_pd(odd), bias)};
}

// out + value * gain for the two frames in one vector (L R L R), rounded to float.
[[SONGBOX_AVX2, gnu::always_inline]] inline void addTwo(MixFrame* out, __m256d values, __m256d gains) {
    const __m256d sums = _mm256_cvtps_pd(_mm_loadu_ps(&out->left));
    _mm_storeu_ps(&out->left, _mm256_cvtpd_ps(_mm256_add_pd(sums, _mm256_mul_pd(values, gains))));
}

// Adds four frames whose values lie as frames 0 2 1 3; gains01 and gains23
// are (L R L R) for frames 0, 1 and 2, 3.
[[SONGBOX_AVX2, gnu::always_inline]] inline void addFour(MixFrame* out, __m256d values, __m256d gains01,
                                                         __m256d gains23) {
    addTwo(out, _mm256_unpacklo_pd(values, values), gains01);
    addTwo(out + 2, _mm256_unpackhi_pd(values, values), gains23);
}

// Reads the pairs of the next eight frames and moves past them.
struct Reader {
    const int16_t* data;
    uint64_t position;      // of frame 0 of the next step
    uint64_t step;
    __m256i fractions;      // of the next step's frames, in lane order
    __m256i fractionStep;   // eight steps

    [[SONGBOX_AVX2, gnu::always_inline]] inline __m256i next() {
        const uint64_t p = position;
        const uint64_t s = step;
        __m128i low = _mm_cvtsi32_si128(loadPair(data, p));
        __m128i high = _mm_cvtsi32_si128(loadPair(data, p + s));
        low = _mm_insert_epi32(low, loadPair(data, p + 4 * s), 1);
        high = _mm_insert_epi32(high, loadPair(data, p + 5 * s), 1);
        low = _mm_insert_epi32(low, loadPair(data, p + 2 * s), 2);
        high = _mm_insert_epi32(high, loadPair(data, p + 3 * s), 2);
        low = _mm_insert_epi32(low, loadPair(data, p + 6 * s), 3);
        high = _mm_insert_epi32(high, loadPair(data, p + 7 * s), 3);
        position = p + stepFrames * s;
        return _mm256_setr_m128i(low, high);
    }

    [[SONGBOX_AVX2, gnu::always_inline]] inline __m256i nextFractions() {
        const __m256i current = fractions;
        fractions = _mm256_add_epi32(fractions, fractionStep);
        return current;
    }
};

[[SONGBOX_AVX2]] Reader startReader(const FrameSpan& span) {
    alignas(32) uint32_t fractions[stepFrames];
    for (int lane = 0; lane < stepFrames; ++lane) {
        fractions[lane] = static_cast<uint32_t>(span.position + static_cast<uint64_t>(laneFrame[lane]) * span.step);
    }
    const auto stepFraction = static_cast<uint32_t>(span.step * stepFrames);
    return {span.data, span.position, span.step, _mm256_load_si256(reinterpret_cast<const __m256i*>(fractions)),
            _mm256_set1_epi32(static_cast<int>(stepFraction))};
}

[[SONGBOX_AVX2]] void mixPlainAvx2(const FrameSpan& span, const SideGains& gains) {
    Reader reader = startReader(span);
    const __m256d sideGains = _mm256_setr_pd(gains.left, gains.right, gains.left, gains.right);
    MixFrame* out = span.out;
    const int steps = span.count / stepFrames;
    for (int n = 0; n < steps; ++n, out += stepFrames) {
        const __m256i pairs = reader.next();
        const EightValues values = interpolateEight(pairs, reader.nextFractions());
        addFour(out, values.frames0213, sideGains, sideGains);
        addFour(out + 4, values.frames4657, sideGains, sideGains);
    }
    scalarFrameKernels.plain(tailOf(span, steps * stepFrames), gains);
}

// The frames after the last whole step go through the reference loop.
[[SONGBOX_AVX2]] void mixRampedAvx2(const FrameSpan& span, SideGains& running, const SideGains& slope) {
    if (rampTakesScalarChain(span, running, slope)) return;
    Reader reader = startReader(span);
    const __m256d slopes = _mm256_setr_pd(slope.left, slope.right, slope.left, slope.right);
    const __m256d twoFrames = _mm256_add_pd(slopes, slopes);
    const __m256d fourFrames = _mm256_add_pd(twoFrames, twoFrames);
    const __m256d eightFrames = _mm256_add_pd(fourFrames, fourFrames);
    const __m256d sixFrames = _mm256_add_pd(fourFrames, twoFrames);
    __m256d gains01 = _mm256_setr_pd(running.left, running.right, running.left + slope.left,
                                     running.right + slope.right);
    MixFrame* out = span.out;
    const int steps = span.count / stepFrames;
    for (int n = 0; n < steps; ++n, out += stepFrames) {
        const __m256i pairs = reader.next();
        const EightValues values = interpolateEight(pairs, reader.nextFractions());
        addFour(out, values.frames0213, gains01, _mm256_add_pd(gains01, twoFrames));
        addFour(out + 4, values.frames4657, _mm256_add_pd(gains01, fourFrames), _mm256_add_pd(gains01, sixFrames));
        gains01 = _mm256_add_pd(gains01, eightFrames);
    }
    finishRampedSpan(scalarFrameKernels, span, steps * stepFrames, running, slope);
}

// Clipped before rounding, which keeps every float in the int32 range of
// the conversion; packing to int16 then needs no saturation of its own.
// NaN becomes -32768 here; the mixer never makes one.
[[SONGBOX_AVX2, gnu::always_inline]] inline __m256i convertEight(const float* source) {
    const __m256 clipped = _mm256_min_ps(_mm256_max_ps(_mm256_loadu_ps(source), _mm256_set1_ps(pcm16Min)),
                                         _mm256_set1_ps(pcm16Max));
    return _mm256_cvtps_epi32(clipped);
}

[[SONGBOX_AVX2]] void convertAvx2(int16_t* destination, const MixFrame* source, int32_t frames) {
    const float* floats = &source->left;
    const int32_t count = 2 * frames;
    int32_t i = 0;
    for (; i + pcmStepFloats <= count; i += pcmStepFloats) {
        const __m256i packed = _mm256_packs_epi32(convertEight(floats + i), convertEight(floats + i + 8));
        // packs works within 128-bit halves: put the four quarters back in order.
        const __m256i ordered = _mm256_permute4x64_epi64(packed, 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i), ordered);
    }
    finishPcm16(scalarFrameKernels, destination, source, frames, i);
}

}  // namespace

const FrameKernels avx2FrameKernels{mixPlainAvx2, mixRampedAvx2, convertAvx2};

#endif
