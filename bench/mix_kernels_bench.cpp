// Mixing kernel benchmark: a synthetic song moment of 32 sounding voices on
// looped 16-bit samples, steps between 0.5 and 2.0, mixed in calls of 884
// frames (one tick at 125 BPM) with now and then a gain change and its
// ramp, as the sequencer makes them. Reports each supported kernel's cost of
// one voice-frame (one voice mixed into one output frame), the best of
// several repetitions, beside a plain per-frame loop of the same arithmetic,
// and the cost of the PCM conversion per frame.
//
//   mix_kernels_bench [--repetitions N] [--kernel NAME]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "mixer/mix_kernel.h"
#include "mixer/mixer.h"
#include "mixer/voice.h"
#include "module/song.h"
#include "output/pcm.h"
#include "tests/support/test_sequencer.h"

namespace {

constexpr MixKernel allKernels[] = {MixKernel::scalar, MixKernel::sse2, MixKernel::avx2, MixKernel::avx512};
constexpr int voiceCount = 32;
constexpr int callFrames = 884;       // frames of one tick at 125 BPM and 44100 Hz
// Short runs, many of them: on a shared machine the best run is the one that
// nothing else interrupted.
constexpr int callsPerRun = 250;      // ~5 s of audio per repetition
constexpr int defaultRepetitions = 25;
constexpr int gainChangesPerCall = 2;  // voices whose volume changes on a tick, starting a ramp
constexpr int guardFrames = 8;
constexpr uint32_t sampleSeed = 12345;

struct BenchSample {
    std::vector<int16_t> frames;
    Sample sample{};
};

std::vector<BenchSample> makeSamples(std::mt19937& random) {
    std::vector<BenchSample> samples(voiceCount);
    for (int v = 0; v < voiceCount; ++v) {
        BenchSample& s = samples[static_cast<size_t>(v)];
        const uint32_t length = 4000 + static_cast<uint32_t>(random() % 30000);
        s.frames.resize(length + guardFrames);
        for (uint32_t i = 0; i < length; ++i) s.frames[i] = static_cast<int16_t>(random());
        const uint32_t loopStart = static_cast<uint32_t>(random() % (length / 2));
        const uint32_t loopLength = length - loopStart;
        const uint8_t mode = v % 8 == 7 ? loopPingPong : loopForward;
        s.frames[length] = mode == loopForward ? s.frames[loopStart] : s.frames[length - 1];
        s.sample = {s.frames.data(), length, loopStart, loopLength, 64, 0, 128, 16, mode, 0, {}};
    }
    return samples;
}

// Sounding voices whose fade-in is over, at steps of 0.5 to 2.0.
void startVoices(std::vector<BenchSample>& samples) {
    resetVoices(testMixer());
    std::mt19937 random(sampleSeed);
    for (int v = 0; v < voiceCount; ++v) {
        Voice& voice = testMixer()->voices[v];
        voice.sample = &samples[static_cast<size_t>(v)].sample;
        voice.position = static_cast<int32_t>(random() % (voice.sample->length / 2));
        voice.direction = 1;
        const uint64_t step = (uint64_t{1} << 31) + random() % (uint64_t{3} << 31);
        voice.stepInt = static_cast<uint32_t>(step >> 32);
        voice.stepFrac = static_cast<uint32_t>(step);
        voice.leftGain = 20 + static_cast<int32_t>(random() % 100);
        voice.rightGain = 20 + static_cast<int32_t>(random() % 100);
        voice.rampTargetLeft = voice.leftGain;
        voice.rampTargetRight = voice.rightGain;
        voice.rampLeft = static_cast<uint32_t>(voice.leftGain) * 256;
        voice.rampRight = static_cast<uint32_t>(voice.rightGain) * 256;
    }
}

using Clock = std::chrono::steady_clock;

// Seconds for one run of calls through mixVoices, from the same start each time.
double timeMixer(std::vector<BenchSample>& samples, std::vector<MixFrame>& buffer) {
    startVoices(samples);
    std::mt19937 random(1);
    const Clock::time_point start = Clock::now();
    for (int call = 0; call < callsPerRun; ++call) {
        std::fill(buffer.begin(), buffer.end(), MixFrame{0.0f, 0.0f});
        mixVoices(testMixer(), buffer.data(), callFrames);
        for (int c = 0; c < gainChangesPerCall; ++c) {
            Voice& voice = testMixer()->voices[random() % voiceCount];
            voice.leftGain = 20 + static_cast<int32_t>(random() % 100);
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The same arithmetic as the mixer for a looped voice, one frame at a time,
// with the loop end tested at every frame: what the kernels are measured against.
double timePerFrameLoop(std::vector<BenchSample>& samples, std::vector<MixFrame>& buffer) {
    startVoices(samples);
    const float oneOver255 = 1.0f / 255.0f;
    const Clock::time_point start = Clock::now();
    for (int call = 0; call < callsPerRun; ++call) {
        std::fill(buffer.begin(), buffer.end(), MixFrame{0.0f, 0.0f});
        for (int v = 0; v < voiceCount; ++v) {
            Voice& voice = testMixer()->voices[v];
            const Sample& sample = *voice.sample;
            const int64_t loopEnd = int64_t{sample.loopStart + sample.loopLength} << 32;
            const int64_t loopLength = int64_t{sample.loopLength} << 32;
            const int64_t step = int64_t{voice.stepInt} << 32 | voice.stepFrac;
            int64_t position = int64_t{voice.position} << 32 | voice.positionFrac;
            const double left = static_cast<float>(voice.leftGain * static_cast<double>(oneOver255));
            const double right = static_cast<float>(voice.rightGain * static_cast<double>(oneOver255));
            for (int k = 0; k < callFrames; ++k) {
                const int64_t i = position >> 32;
                const double s0 = sample.data[i];
                const double s1 = sample.data[i + 1];
                const double value =
                    s0 + static_cast<double>(static_cast<uint32_t>(position) >> 1) * (1.0 / 2147483648.0) * (s1 - s0);
                MixFrame& out = buffer[static_cast<size_t>(k)];
                out.left = static_cast<float>(static_cast<double>(out.left) + value * left);
                out.right = static_cast<float>(static_cast<double>(out.right) + value * right);
                position += step;
                if (position >= loopEnd) position -= loopLength;
            }
            voice.position = static_cast<int32_t>(position >> 32);
            voice.positionFrac = static_cast<uint32_t>(position);
        }
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Seconds to convert one run's worth of frames.
double timeConversion(const std::vector<MixFrame>& buffer, std::vector<int16_t>& pcm) {
    const Clock::time_point start = Clock::now();
    for (int call = 0; call < callsPerRun; ++call) {
        convertToPcm16(pcm.data(), buffer.data(), callFrames);
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Run>
double best(int repetitions, Run run) {
    double fastest = run();
    for (int r = 1; r < repetitions; ++r) fastest = std::min(fastest, run());
    return fastest;
}

}  // namespace

int main(int argc, char** argv) {
    int repetitions = defaultRepetitions;
    const char* only = nullptr;  // one kernel, without the per-frame loop
    for (int i = 1; i < argc; ++i) {
        MixKernel kernel;
        if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc) {
            repetitions = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--kernel") == 0 && i + 1 < argc && mixKernelFromName(argv[i + 1], &kernel)) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: mix_kernels_bench [--repetitions N] [--kernel scalar|sse2|avx2|avx512]\n");
            return 2;
        }
    }
    std::mt19937 random(sampleSeed);
    std::vector<BenchSample> samples = makeSamples(random);
    std::vector<MixFrame> buffer(callFrames);
    std::vector<int16_t> pcm(2 * callFrames);
    const double voiceFrames = static_cast<double>(callsPerRun) * callFrames * voiceCount;
    const double frames = static_cast<double>(callsPerRun) * callFrames;

    std::printf("%d voices, %d-frame calls, best of %d runs of %d calls\n", voiceCount, callFrames, repetitions,
                callsPerRun);
    std::printf("%-16s %14s %14s\n", "kernel", "ns/voice-frame", "pcm ns/frame");
    for (MixKernel kernel : allKernels) {
        if (!mixKernelSupported(kernel) || (only && std::strcmp(only, mixKernelName(kernel)) != 0)) continue;
        mixKernelSelect(kernel);
        const double mixing = best(repetitions, [&] { return timeMixer(samples, buffer); });
        const double conversion = best(repetitions, [&] { return timeConversion(buffer, pcm); });
        std::printf("%-16s %14.3f %14.3f\n", mixKernelName(kernel), mixing / voiceFrames * 1e9,
                    conversion / frames * 1e9);
    }
    if (only) return 0;
    const double loop = best(repetitions, [&] { return timePerFrameLoop(samples, buffer); });
    std::printf("%-16s %14.3f\n", "per-frame loop", loop / voiceFrames * 1e9);
    return 0;
}
