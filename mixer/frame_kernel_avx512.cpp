// The AVX-512 kernel: sixteen frames per step, the arithmetic of the AVX2
// kernel in vectors twice as wide; the frames after the last whole step go
// to the AVX2 kernel, which every AVX-512 CPU can run.
//
// Only the functions below carry the AVX-512 target; nothing inline from a
// shared header is compiled for it, so no AVX-512 code can stand in for the
// generic callers of such a function. The helpers of frame_kernel_common.h
// are forced inline, into these functions alone.
#if defined(__x86_64__)

// GCC 12's AVX-512 intrinsics start from deliberately undefined vectors that
// it then reports as maybe used uninitialised, inside its own header. The
// state that counts is the one in force where the header is read.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#else
#include <immintrin.h>
#endif

#include "mixer/frame_kernel_common.h"

#define SONGBOX_AVX512 gnu::target("avx2,avx512f,avx512dq,avx512bw,avx512vl")

namespace {

constexpr int stepFrames = 16;
constexpr int pcmStepFloats = 16;  // floats per conversion step: one vector

// The sixteen frames of a step lie in 32-bit lanes so that the even lanes,
// as the low halves of 64-bit lanes, hold frames 0 4 1 5 2 6 3 7 and the odd
// lanes frames 8 12 9 13 10 14 11 15. In double lanes the in-lane unpacks
// then give (v0 v0 | v1 v1 | v2 v2 | v3 v3) and the like: four frames as
// they lie in memory.
constexpr int laneFrame[stepFrames] = {0, 8, 4, 12, 1, 9, 5, 13, 2, 10, 6, 14, 3, 11, 7, 15};

struct SixteenValues {
    __m512d frames0to7;   // in the order 0 4 1 5 2 6 3 7
    __m512d frames8to15;  // likewise
};

[[SONGBOX_AVX512, gnu::always_inline]] inline SixteenValues interpolateSixteen(__m512i pairs, __m512i fractions) {
    const __m512i twiceDifference = _mm512_madd_epi16(pairs, _mm512_set1_epi32(twiceDifferenceWeights));
    const __m512i biasedFirst =
        _mm512_add_epi32(_mm512_madd_epi16(pairs, _mm512_set1_epi32(firstWeights)), _mm512_set1_epi32(valueBiasHigh));
    const __m512i weight = _mm512_srli_epi32(fractions, 1);
    // The multiply takes the low halves of the 64-bit lanes as signed 32-bit
    // numbers; the odd lanes are shifted down to them. biasedFirst goes to the
    // upper halves: 2^32 s0 plus the bits of the bias.
    const __mmask16 upperHalves = 0xAAAA;
    const __m512i even =
        _mm512_add_epi64(_mm512_mul_epi32(weight, twiceDifference), _mm512_slli_epi64(biasedFirst, 32));
    const __m512i odd =
        _mm512_add_epi64(_mm512_mul_epi32(_mm512_srli_epi64(weight, 32), _mm512_srli_epi64(twiceDifference, 32)),
                         _mm512_maskz_mov_epi32(upperHalves, biasedFirst));
    const __m512d bias = _mm512_set1_pd(valueBias);
    return {_mm512_sub_pd(_mm512_castsi512_pd(even), bias), _mm512_sub_pd(_mm512_castsi512_pd(odd), bias)};
}

// out + value * gain for four frames (L R L R L R L R), rounded to float.
[[SONGBOX_AVX512, gnu::always_inline]] inline void addFour(MixFrame* out, __m512d values, __m512d gains) {
    const __m512d sums = _mm512_cvtps_pd(_mm256_loadu_ps(&out->left));
    _mm256_storeu_ps(&out->left, _mm512_cvtpd_ps(_mm512_add_pd(sums, _mm512_mul_pd(values, gains))));
}

// Adds sixteen frames; gains[g] holds the factors of frames 4g to 4g + 3.
[[SONGBOX_AVX512, gnu::always_inline]] inline void addSixteen(MixFrame* out, const SixteenValues& values,
                                                              const __m512d gains[4]) {
    addFour(out, _mm512_unpacklo_pd(values.frames0to7, values.frames0to7), gains[0]);
    addFour(out + 4, _mm512_unpackhi_pd(values.frames0to7, values.frames0to7), gains[1]);
    addFour(out + 8, _mm512_unpacklo_pd(values.frames8to15, values.frames8to15), gains[2]);
    addFour(out + 12, _mm512_unpackhi_pd(values.frames8to15, values.frames8to15), gains[3]);
}

// Four pairs into one 128-bit quarter of the lanes.
[[SONGBOX_AVX512, gnu::always_inline]] inline __m128i quarter(int a, int b, int c, int d) {
    __m128i lanes = _mm_cvtsi32_si128(a);
    lanes = _mm_insert_epi32(lanes, b, 1);
    lanes = _mm_insert_epi32(lanes, c, 2);
    return _mm_insert_epi32(lanes, d, 3);
}

// Reads the pairs of the next sixteen frames and moves past them.
struct Reader {
    const int16_t* data;
    uint64_t position;  // of frame 0 of the next step
    uint64_t step;
    __m512i fractions;  // of the next step's frames, in lane order
    __m512i fractionStep;

    [[SONGBOX_AVX512, gnu::always_inline]] inline __m512i next() {
        const uint64_t p = position;
        const uint64_t s = step;
        const int16_t* d = data;
        const __m128i lanes0 = quarter(loadPair(d, p), loadPair(d, p + 8 * s), loadPair(d, p + 4 * s),
                                       loadPair(d, p + 12 * s));
        const __m128i lanes4 = quarter(loadPair(d, p + s), loadPair(d, p + 9 * s), loadPair(d, p + 5 * s),
                                       loadPair(d, p + 13 * s));
        const __m128i lanes8 = quarter(loadPair(d, p + 2 * s), loadPair(d, p + 10 * s), loadPair(d, p + 6 * s),
                                       loadPair(d, p + 14 * s));
        const __m128i lanes12 = quarter(loadPair(d, p + 3 * s), loadPair(d, p + 11 * s), loadPair(d, p + 7 * s),
                                        loadPair(d, p + 15 * s));
        position = p + stepFrames * s;
        const __m256i low = _mm256_inserti128_si256(_mm256_castsi128_si256(lanes0), lanes4, 1);
        const __m256i high = _mm256_inserti128_si256(_mm256_castsi128_si256(lanes8), lanes12, 1);
        return _mm512_inserti64x4(_mm512_castsi256_si512(low), high, 1);
    }

    [[SONGBOX_AVX512, gnu::always_inline]] inline __m512i nextFractions() {
        const __m512i current = fractions;
        fractions = _mm512_add_epi32(fractions, fractionStep);
        return current;
    }
};

[[SONGBOX_AVX512]] Reader startReader(const FrameSpan& span) {
    alignas(64) uint32_t fractions[stepFrames];
    for (int lane = 0; lane < stepFrames; ++lane) {
        fractions[lane] = static_cast<uint32_t>(span.position + static_cast<uint64_t>(laneFrame[lane]) * span.step);
    }
    const auto stepFraction = static_cast<uint32_t>(span.step * stepFrames);
    return {span.data, span.position, span.step, _mm512_load_si512(fractions),
            _mm512_set1_epi32(static_cast<int>(stepFraction))};
}

[[SONGBOX_AVX512]] void mixPlainAvx512(const FrameSpan& span, const SideGains& gains) {
    Reader reader = startReader(span);
    const __m512d sideGains = _mm512_setr_pd(gains.left, gains.right, gains.left, gains.right, gains.left,
                                             gains.right, gains.left, gains.right);
    const __m512d groupGains[4] = {sideGains, sideGains, sideGains, sideGains};
    MixFrame* out = span.out;
    const int steps = span.count / stepFrames;
    for (int n = 0; n < steps; ++n, out += stepFrames) {
        const __m512i pairs = reader.next();
        addSixteen(out, interpolateSixteen(pairs, reader.nextFractions()), groupGains);
    }
    avx2FrameKernels.plain(tailOf(span, steps * stepFrames), gains);
}

// A ramp that fails rampIsExact goes through the reference loop whole; the
// frames after the last whole step of any other go to the AVX2 kernel.
[[SONGBOX_AVX512]] void mixRampedAvx512(const FrameSpan& span, SideGains& running, const SideGains& slope) {
    if (rampTakesScalarChain(span, running, slope)) return;
    Reader reader = startReader(span);
    const double l = running.left;
    const double r = running.right;
    const double dl = slope.left;
    const double dr = slope.right;
    const __m512d slopes = _mm512_setr_pd(dl, dr, dl, dr, dl, dr, dl, dr);
    const __m512d fourFrames = _mm512_add_pd(_mm512_add_pd(slopes, slopes), _mm512_add_pd(slopes, slopes));
    const __m512d eightFrames = _mm512_add_pd(fourFrames, fourFrames);
    const __m512d twelveFrames = _mm512_add_pd(eightFrames, fourFrames);
    const __m512d sixteenFrames = _mm512_add_pd(eightFrames, eightFrames);
    __m512d first = _mm512_setr_pd(l, r, l + dl, r + dr, l + 2 * dl, r + 2 * dr, l + 3 * dl, r + 3 * dr);
    MixFrame* out = span.out;
    const int steps = span.count / stepFrames;
    for (int n = 0; n < steps; ++n, out += stepFrames) {
        const __m512d groupGains[4] = {first, _mm512_add_pd(first, fourFrames), _mm512_add_pd(first, eightFrames),
                                       _mm512_add_pd(first, twelveFrames)};
        const __m512i pairs = reader.next();
        addSixteen(out, interpolateSixteen(pairs, reader.nextFractions()), groupGains);
        first = _mm512_add_pd(first, sixteenFrames);
    }
    finishRampedSpan(avx2FrameKernels, span, steps * stepFrames, running, slope);
}

// Clipped before rounding, so every float fits the int32 conversion and the
// narrowing to int16 changes no value. NaN becomes -32768 here; the mixer
// never makes one.
[[SONGBOX_AVX512]] void convertAvx512(int16_t* destination, const MixFrame* source, int32_t frames) {
    const float* floats = &source->left;
    const int32_t count = 2 * frames;
    int32_t i = 0;
    for (; i + pcmStepFloats <= count; i += pcmStepFloats) {
        const __m512 clipped = _mm512_min_ps(_mm512_max_ps(_mm512_loadu_ps(floats + i), _mm512_set1_ps(pcm16Min)),
                                             _mm512_set1_ps(pcm16Max));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + i),
                            _mm512_cvtsepi32_epi16(_mm512_cvtps_epi32(clipped)));
    }
    finishPcm16(avx2FrameKernels, destination, source, frames, i);
}

}  // namespace

const FrameKernels avx512FrameKernels{mixPlainAvx512, mixRampedAvx512, convertAvx512};

#endif
