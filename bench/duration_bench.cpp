// Duration benchmark: for each module, the time songbox_duration_ms's pass
// takes at load (the sequencer alone, one pass, at 44100 frames per
// second), the fastest of the rounds, on the CPU time of this thread. The
// target is a few milliseconds for the longest corpus module.
//
//   duration_bench [--rounds R] [MODULE.xm ...]
//
// Without modules it takes every module of the corpus; R defaults to 5.
// Exits 0 whatever the times (a benchmark, not a test), 1 when a module
// does not load.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "bench/module_arguments.h"
#include "bench/thread_clock.h"
#include "mixer/mix_rate.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "output/offline.h"
#include "output/render_cursor.h"
#include "tests/support/corpus.h"
#include "tests/support/test_engine.h"

namespace fs = std::filesystem;

namespace {

constexpr int defaultRounds = 5;
constexpr double millisecondsPerSecond = 1000;

struct Timed {
    int64_t frames;  // of the pass
    double seconds;  // the fastest round
};

Timed timePass(const Song* song, int rounds) {
    Timed timed{0, 0};
    const int64_t capFrames = seekRowCapSeconds * defaultMixRate;
    for (int round = 0; round < rounds; ++round) {
        const double start = threadSeconds();
        timed.frames = sequenceOfflinePassFrames(testEngine(), song, capFrames);
        const double seconds = threadSeconds() - start;
        if (round == 0 || seconds < timed.seconds) timed.seconds = seconds;
    }
    return timed;
}

}  // namespace

int main(int argc, char** argv) {
    ModuleArguments arguments{};
    if (!readModuleArguments("duration_bench", argc, argv, defaultRounds, &arguments)) return 2;
    const int rounds = arguments.rounds;
    std::vector<fs::path>& modules = arguments.modules;
    if (modules.empty()) modules = corpusModules();
    if (modules.empty()) {
        std::printf("duration_bench: no modules given and no corpus at %s/corpus; skipped\n", SONGBOX_SHARED_DIR);
        return 0;
    }
    mixRateSet(&testEngine()->sequencer.mixer, defaultMixRate);
    std::printf("one pass's length found by the sequencer alone, fastest of %d rounds, %d Hz\n", rounds,
                defaultMixRate);
    std::printf("%-38s %10s %8s\n", "module", "length s", "ms");
    int failures = 0;
    double longest = 0;
    double longestMs = 0;
    for (const fs::path& path : modules) {
        Song* song = songLoadFile(path.c_str(), nullptr, nullptr);
        if (!song) {
            std::fprintf(stderr, "duration_bench: %s: cannot be loaded\n", path.c_str());
            ++failures;
            continue;
        }
        const Timed timed = timePass(song, rounds);
        songFree(testEngine(), song);
        const double length = static_cast<double>(timed.frames) / defaultMixRate;
        std::printf("%-38s %10.1f %8.3f\n", path.filename().c_str(), length, timed.seconds * millisecondsPerSecond);
        if (length > longest) {
            longest = length;
            longestMs = timed.seconds * millisecondsPerSecond;
        }
    }
    std::printf("the longest, %.1f s, in %.3f ms\n", longest, longestMs);
    return failures == 0 ? 0 : 1;
}
