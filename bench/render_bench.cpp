// Render benchmark: renders each module without a device, through the
// player's renderer, and reports per module
//   - how much faster than real time the whole render runs (CPU time of the
//     rendering thread, so that other work on the machine counts less),
//   - nanoseconds per voice-frame actually mixed (one voice mixed into one
//     output frame) and the share of voice-frames skipped as silent,
//   - the time to load the module from its file (median of several loads),
//   - and, when built with libxmp, that library's time for the same audio,
//     rendered in the same run, alternating with ours, and our speed as a
//     ratio to it: the only fair comparison on a shared, noisy machine.
//
//   render_bench [--seconds S] [--rounds R] [MODULE.xm ...]
//
// Without modules it takes every module of the corpus; S defaults to 60, R
// (renders of each module by each engine; the fastest counts) to 3.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/thread_clock.h"
#include "mixer/mix_kernel.h"
#include "mixer/voice.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "output/offline.h"
#include "output/play.h"
#include "output/settings.h"
#include "sequencer/tick.h"
#include "tests/support/corpus.h"
#include "tests/support/test_engine.h"

#ifdef SONGBOX_BENCH_LIBXMP
#include <xmp.h>
#endif

namespace fs = std::filesystem;

namespace {

constexpr double defaultSeconds = 60;
constexpr int defaultRounds = 3;
constexpr int loadRepeats = 15;
constexpr int manyChannels = 16;  // modules with at least this many channels get their own summary
constexpr int anyChannels = 1 << 16;

// Voice-frames of the ticks rendered, counted at each tick outside the mixer:
// the voices holding a sample after the tick's update, times the tick's
// length, split into those the mixer has to mix and the silent ones it skips
// (both gains 0, no ramp running or due). A handed-over voice counts as mixed
// for the whole tick in which its fade-out ramp runs.
int64_t mixedVoiceFrames = 0;
int64_t silentVoiceFrames = 0;

bool isSilent(const Voice& voice) {
    constexpr uint32_t rampGainScale = 256;
    return voice.leftGain == 0 && voice.rightGain == 0 && voice.rampRemaining == 0 &&
           voice.rampLeft / rampGainScale == 0 && voice.rampRight / rampGainScale == 0;
}

void countingTick(Sequencer* sequencer) {
    const Song* song = sequencer->song;
    songTick(sequencer);
    for (int32_t v = 0; v < mixedVoiceCount; ++v) {
        const Voice& voice = sequencer->mixer.voices[v];
        if (voice.sample == nullptr) continue;
        (isSilent(voice) ? silentVoiceFrames : mixedVoiceFrames) += song->samplesPerTick;
    }
}

struct ModuleResult {
    std::string name;
    int channels = 0;
    double audioSeconds = 0;
    double ourSeconds = 0;     // CPU seconds of the fastest render
    double theirSeconds = 0;   // libxmp's fastest; 0 when not measured
    int64_t mixedVoiceFrames = 0;
    int64_t silentVoiceFrames = 0;
    double loadMs = 0;         // median
};

int64_t blocksFor(double seconds) {
    return static_cast<int64_t>(
        std::ceil(seconds * testEngine()->sequencer.mixer.mixRate / testEngine()->ring.blockFrames));
}

double renderOurs(Song* song, int64_t blocks) {
    song->tickHandler = countingTick;
    renderOfflineStart(testEngine(), song);
    mixedVoiceFrames = 0;
    silentVoiceFrames = 0;
    const double start = threadSeconds();
    for (int64_t b = 0; b < blocks; ++b) renderOfflineBlock(testEngine());
    const double seconds = threadSeconds() - start;
    playStop(testEngine());
    return seconds;
}

#ifdef SONGBOX_BENCH_LIBXMP
// The same number of 16-bit stereo frames at the same rate, with the
// library's default settings; a module that ends is started again.
double renderTheirs(const fs::path& path, int64_t frames) {
    xmp_context context = xmp_create_context();
    if (xmp_load_module(context, const_cast<char*>(path.c_str())) != 0) {
        xmp_free_context(context);
        return 0;
    }
    xmp_start_player(context, testEngine()->sequencer.mixer.mixRate, 0);
    std::vector<int16_t> buffer(static_cast<size_t>(testEngine()->ring.blockFrames) * 2);
    const int bytes = static_cast<int>(buffer.size() * sizeof(int16_t));
    const double start = threadSeconds();
    for (int64_t done = 0; done < frames; done += testEngine()->ring.blockFrames) {
        if (xmp_play_buffer(context, buffer.data(), bytes, 0) != 0) xmp_restart_module(context);
    }
    const double seconds = threadSeconds() - start;
    xmp_end_player(context);
    xmp_release_module(context);
    xmp_free_context(context);
    return seconds;
}
constexpr bool haveLibxmp = true;
#else
double renderTheirs(const fs::path&, int64_t) { return 0; }
constexpr bool haveLibxmp = false;
#endif

double medianLoadMs(const fs::path& path) {
    std::vector<double> times;
    for (int i = 0; i < loadRepeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Song* song = songLoadFile(path.c_str(), nullptr, nullptr);
        const auto end = std::chrono::steady_clock::now();
        songFree(testEngine(), song);
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

bool measureModule(const fs::path& path, double seconds, int rounds, ModuleResult* result) {
    Song* song = songLoadFile(path.c_str(), nullptr, nullptr);
    if (!song) return false;
    const int64_t blocks = blocksFor(seconds);
    result->name = path.filename().string();
    result->channels = song->channelCount;
    result->audioSeconds =
        static_cast<double>(blocks * testEngine()->ring.blockFrames) / testEngine()->sequencer.mixer.mixRate;
    for (int round = 0; round < rounds; ++round) {
        const double ours = renderOurs(song, blocks);
        if (round == 0 || ours < result->ourSeconds) result->ourSeconds = ours;
        if (haveLibxmp) {
            const double theirs = renderTheirs(path, blocks * testEngine()->ring.blockFrames);
            if (round == 0 || theirs < result->theirSeconds) result->theirSeconds = theirs;
        }
    }
    result->mixedVoiceFrames = mixedVoiceFrames;
    result->silentVoiceFrames = silentVoiceFrames;
    songFree(testEngine(), song);
    result->loadMs = medianLoadMs(path);
    return true;
}

void printHeader() {
    std::printf("%-38s %3s %8s %10s %8s %7s %8s %10s %7s\n", "module", "ch", "audio s", "x realtime", "ns/v-fr",
                "skipped", "load ms", "libxmp x", "ratio");
}

void printRow(const ModuleResult& r) {
    const double voiceFrames = static_cast<double>(r.mixedVoiceFrames + r.silentVoiceFrames);
    const double nsPerMixed =
        r.mixedVoiceFrames > 0 ? r.ourSeconds * 1e9 / static_cast<double>(r.mixedVoiceFrames) : 0;
    const double skipped = voiceFrames > 0 ? 100.0 * static_cast<double>(r.silentVoiceFrames) / voiceFrames : 0;
    const std::string channels = r.channels > 0 ? std::to_string(r.channels) : "";
    std::printf("%-38s %3s %8.1f %10.0f %8.2f %6.1f%% %8.3f", r.name.c_str(), channels.c_str(), r.audioSeconds,
                r.audioSeconds / r.ourSeconds, nsPerMixed, skipped, r.loadMs);
    if (r.theirSeconds > 0)
        std::printf(" %10.0f %6.2fx", r.audioSeconds / r.theirSeconds, r.theirSeconds / r.ourSeconds);
    std::printf("\n");
}

// Geometric mean of libxmp's time over ours, over the modules whose channel
// count lies in [minChannels, maxChannels].
double geometricMeanRatio(const std::vector<ModuleResult>& results, int minChannels, int maxChannels, int* count) {
    double logSum = 0;
    *count = 0;
    for (const ModuleResult& r : results) {
        if (r.theirSeconds <= 0 || r.channels < minChannels || r.channels > maxChannels) continue;
        logSum += std::log(r.theirSeconds / r.ourSeconds);
        ++*count;
    }
    return *count > 0 ? std::exp(logSum / *count) : 0;
}

void printRatio(const std::vector<ModuleResult>& results, const char* which, int minChannels, int maxChannels) {
    int count = 0;
    const double ratio = geometricMeanRatio(results, minChannels, maxChannels, &count);
    if (count > 0)
        std::printf("speed relative to libxmp, geometric mean over %d modules %s: %.2fx\n", count, which, ratio);
}

void printMedianLoad(const std::vector<ModuleResult>& results, const char* which, int minChannels,
                     int maxChannels) {
    std::vector<double> loads;
    for (const ModuleResult& r : results)
        if (r.channels >= minChannels && r.channels <= maxChannels) loads.push_back(r.loadMs);
    if (loads.empty()) return;
    std::sort(loads.begin(), loads.end());
    std::printf("median load time over %zu modules %s: %.3f ms\n", loads.size(), which, loads[loads.size() / 2]);
}

void printSummary(const std::vector<ModuleResult>& results) {
    ModuleResult total;
    total.name = "all";
    std::vector<double> loads;
    for (const ModuleResult& r : results) {
        total.audioSeconds += r.audioSeconds;
        total.ourSeconds += r.ourSeconds;
        total.theirSeconds += r.theirSeconds;
        total.mixedVoiceFrames += r.mixedVoiceFrames;
        total.silentVoiceFrames += r.silentVoiceFrames;
        loads.push_back(r.loadMs);
    }
    std::sort(loads.begin(), loads.end());
    total.loadMs = loads[loads.size() / 2];
    printRow(total);
    std::printf("\nmixer kernel: %s\n", mixKernelName(mixKernelActive()));
    std::printf("median load time over all modules: %.3f ms\n", total.loadMs);
    printMedianLoad(results, "with fewer than 16 channels", 0, manyChannels - 1);
    printMedianLoad(results, "with 16 or more channels", manyChannels, anyChannels);
    if (!haveLibxmp) {
        std::printf("libxmp: not built in (install libxmp-dev and rebuild to compare)\n");
        return;
    }
    printRatio(results, "in all", 0, anyChannels);
    printRatio(results, "with fewer than 16 channels", 0, manyChannels - 1);
    printRatio(results, "with 16 or more channels", manyChannels, anyChannels);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = defaultSeconds;
    int rounds = defaultRounds;
    std::vector<fs::path> modules;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
            rounds = std::atoi(argv[++i]);
        } else {
            modules.emplace_back(argv[i]);
        }
    }
    if (seconds <= 0 || rounds < 1) {
        std::fprintf(stderr, "render_bench: --seconds takes seconds above 0, --rounds a count of 1 or more\n");
        return 2;
    }
    MixKernelMessage message{};
    if (!mixKernelSelectFromEnvironment(&message)) {
        std::fprintf(stderr, "render_bench: %s\n", message.text);
        return 2;
    }
    if (modules.empty()) modules = corpusModules();
    if (modules.empty()) {
        std::fprintf(stderr, "render_bench: no modules given and no corpus at %s/corpus\n", SONGBOX_SHARED_DIR);
        return 2;
    }

    computeOutputSettings(&testEngine()->ring, testEngine()->sequencer.mixer.mixRate, bufferMs);
    printHeader();
    std::vector<ModuleResult> results;
    int failures = 0;
    for (const fs::path& path : modules) {
        ModuleResult result;
        if (!measureModule(path, seconds, rounds, &result)) {
            std::fprintf(stderr, "render_bench: %s: cannot be loaded\n", path.c_str());
            ++failures;
            continue;
        }
        printRow(result);
        std::fflush(stdout);
        results.push_back(result);
    }
    if (!results.empty()) printSummary(results);
    return failures == 0 ? 0 : 1;
}
