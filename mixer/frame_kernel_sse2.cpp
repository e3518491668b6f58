// The SSE2 kernel, for every x86-64: four frames per step. The sample pairs
// are read one frame at a time into vector lanes, split into s0 and s1 - s0
// by 16-bit multiply-adds, and interpolated in double lanes two frames at a
// time, exactly; each output frame then gets out + value * gain in double,
// rounded to float, as in the scalar loop.
#if defined(__x86_64__)

#include <emmintrin.h>

#include "mixer/frame_kernel_common.h"

namespace {

constexpr int stepFrames = 4;
constexpr int pcmStepFloats = 8;  // floats per conversion step: two vectors of four

struct FourValues {
    __m128d frames01;
    __m128d frames23;
};

// Every step exact: see frame_kernels.h.
inline __m128d interpolateTwo(__m128i first, __m128i difference, __m128i weight) {
    const __m128d t = _mm_mul_pd(_mm_cvtepi32_pd(weight), _mm_set1_pd(interpolationUnit));
    return _mm_add_pd(_mm_cvtepi32_pd(first), _mm_mul_pd(t, _mm_cvtepi32_pd(difference)));
}

inline FourValues interpolateFour(__m128i pairs, __m128i fractions) {
    const __m128i first = _mm_madd_epi16(pairs, _mm_set1_epi32(firstWeights));
    const __m128i difference = _mm_madd_epi16(pairs, _mm_set1_epi32(differenceWeights));
    const __m128i weight = _mm_srli_epi32(fractions, 1);
    const int upperHalf = 0xEE;  // lanes 2 and 3 down to 0 and 1
    return {interpolateTwo(first, difference, weight),
            interpolateTwo(_mm_shuffle_epi32(first, upperHalf), _mm_shuffle_epi32(difference, upperHalf),
                           _mm_shuffle_epi32(weight, upperHalf))};
}

// out + value * gain for one frame; values holds the value twice, gains is (L R).
inline void addOne(MixFrame* out, __m128d values, __m128d gains) {
    __m128i stored = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(out));
    const __m128d sums = _mm_cvtps_pd(_mm_castsi128_ps(stored));
    stored = _mm_castps_si128(_mm_cvtpd_ps(_mm_add_pd(sums, _mm_mul_pd(values, gains))));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), stored);
}

inline void addFour(MixFrame* out, const FourValues& values, const __m128d gains[stepFrames]) {
    addOne(out, _mm_unpacklo_pd(values.frames01, values.frames01), gains[0]);
    addOne(out + 1, _mm_unpackhi_pd(values.frames01, values.frames01), gains[1]);
    addOne(out + 2, _mm_unpacklo_pd(values.frames23, values.frames23), gains[2]);
    addOne(out + 3, _mm_unpackhi_pd(values.frames23, values.frames23), gains[3]);
}

// Reads the next four frames and moves past them.
struct Reader {
    const int16_t* data;
    uint64_t position;  // of frame 0 of the next step
    uint64_t step;
    __m128i fractions;  // of the next step's four frames
    __m128i fractionStep;

    inline __m128i next() {
        const uint64_t p = position;
        const uint64_t s = step;
        const __m128i pairs = _mm_setr_epi32(loadPair(data, p), loadPair(data, p + s), loadPair(data, p + 2 * s),
                                             loadPair(data, p + 3 * s));
        position = p + stepFrames * s;
        return pairs;
    }

    inline __m128i nextFractions() {
        const __m128i current = fractions;
        fractions = _mm_add_epi32(fractions, fractionStep);
        return current;
    }
};

Reader startReader(const FrameSpan& span) {
    const uint64_t p = span.position;
    const uint64_t s = span.step;
    const __m128i fractions = _mm_setr_epi32(static_cast<int>(p), static_cast<int>(p + s),
                                             static_cast<int>(p + 2 * s), static_cast<int>(p + 3 * s));
    return {span.data, p, s, fractions, _mm_set1_epi32(static_cast<int>(s * stepFrames))};
}

void mixPlainSse2(const FrameSpan& span, const SideGains& gains) {
    Reader reader = startReader(span);
    const __m128d sideGains = _mm_setr_pd(gains.left, gains.right);
    const __m128d frameGains[stepFrames] = {sideGains, sideGains, sideGains, sideGains};
    MixFrame* out = span.out;
    const int steps = span.count / stepFrames;
    for (int n = 0; n < steps; ++n, out += stepFrames) {
        const __m128i pairs = reader.next();
        addFour(out, interpolateFour(pairs, reader.nextFractions()), frameGains);
    }
    scalarFrameKernels.plain(tailOf(span, steps * stepFrames), gains);
}

// The frames after the last whole step go through the reference loop.
void mixRampedSse2(const FrameSpan& span, SideGains& running, const SideGains& slope) {
    if (rampTakesScalarChain(span, running, slope)) return;
    Reader reader = startReader(span);
    const __m128d slopes = _mm_setr_pd(slope.left, slope.right);
    const __m128d twoFrames = _mm_add_pd(slopes, slopes);
    const __m128d threeFrames = _mm_add_pd(twoFrames, slopes);
    const __m128d fourFrames = _mm_add_pd(twoFrames, twoFrames);
    __m128d first = _mm_setr_pd(running.left, running.right);
    MixFrame* out = span.out;
    const int steps = span.count / stepFrames;
    for (int n = 0; n < steps; ++n, out += stepFrames) {
        const __m128d frameGains[stepFrames] = {first, _mm_add_pd(first, slopes), _mm_add_pd(first, twoFrames),
                                                _mm_add_pd(first, threeFrames)};
        const __m128i pairs = reader.next();
        addFour(out, interpolateFour(pairs, reader.nextFractions()), frameGains);
        first = _mm_add_pd(first, fourFrames);
    }
    finishRampedSpan(scalarFrameKernels, span, steps * stepFrames, running, slope);
}

// Clipped before rounding, which keeps every float in the int32 range of
// the conversion; packing to int16 then needs no saturation of its own.
// NaN becomes -32768 here; the mixer never makes one.
inline __m128i convertFour(const float* source) {
    const __m128 clipped =
        _mm_min_ps(_mm_max_ps(_mm_loadu_ps(source), _mm_set1_ps(pcm16Min)), _mm_set1_ps(pcm16Max));
    return _mm_cvtps_epi32(clipped);
}

void convertSse2(int16_t* destination, const MixFrame* source, int32_t frames) {
    const float* floats = &source->left;
    const int32_t count = 2 * frames;
    int32_t i = 0;
    for (; i + pcmStepFloats <= count; i += pcmStepFloats) {
        const __m128i packed = _mm_packs_epi32(convertFour(floats + i), convertFour(floats + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + i), packed);
    }
    finishPcm16(scalarFrameKernels, destination, source, frames, i);
}

}  // namespace

const FrameKernels sse2FrameKernels{mixPlainSse2, mixRampedSse2, convertSse2};

#endif
