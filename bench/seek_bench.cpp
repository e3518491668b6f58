// Seek benchmark: for each module, the cost of a seek to the order its first
// pass reaches last (one unheard run that finds the row and stops there,
// then the rest of its block rendered) against rendering from the start
// up to and with that same block, as songbox_seek does it and as a caller
// without seeking would. Both in one run, alternating, on the CPU time of
// this thread; the fastest of the rounds counts. The target is a seek in at
// most a fifth of the render's time; each module says whether it meets it.
//
//   seek_bench [--rounds R] [MODULE.xm ...]
//
// Without modules it takes every module of the corpus; R defaults to 3.
// Exits 0 whatever the times (a benchmark, not a test), 1 when a module
// does not load.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/module_arguments.h"
#include "bench/thread_clock.h"
#include "mixer/mix_kernel.h"
#include "mixer/mix_rate.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "output/offline.h"
#include "output/play.h"
#include "output/render.h"
#include "tests/support/corpus.h"
#include "tests/support/test_engine.h"

namespace fs = std::filesystem;

namespace {

constexpr int defaultRounds = 3;
constexpr double targetRatio = 5;            // the render over the seek, at least
constexpr int64_t searchCapSeconds = 30 * 60;  // as far as songbox_seek looks
constexpr double millisecondsPerSecond = 1000;

struct SeekTarget {
    int order;
    int64_t frame;  // the first frame of its row 0
};

// The order of the song list whose row 0 the first pass plays last.
SeekTarget lastOrder(Song* song) {
    SeekTarget last{0, 0};
    for (int order = 0; order < song->songLength; ++order) {
        const int64_t frame = sequenceOfflineFindRow(testEngine(), song, order, 0,
                                                     searchCapSeconds * testEngine()->sequencer.mixer.mixRate);
        if (frame != rowNotReached && frame > last.frame) last = {order, frame};
    }
    return last;
}

double timeSeek(Song* song, const SeekTarget& target) {
    renderOfflineStart(testEngine(), song);
    const double start = threadSeconds();
    RenderOfflineLanding landing{};
    renderOfflineSeekRow(testEngine(), target.order, 0, searchCapSeconds * testEngine()->sequencer.mixer.mixRate,
                         &landing);
    const double seconds = threadSeconds() - start;
    playStop(testEngine());
    return seconds;
}

double timeRender(Song* song, const SeekTarget& target) {
    renderOfflineStart(testEngine(), song);
    const double start = threadSeconds();
    while (song->renderedFrames <= target.frame && !song->ended) renderOfflineBlock(testEngine());
    const double seconds = threadSeconds() - start;
    playStop(testEngine());
    return seconds;
}

struct ModuleResult {
    std::string name;
    SeekTarget target;
    double seekSeconds = 0;
    double renderSeconds = 0;
    bool meetsTarget() const { return seekSeconds * targetRatio <= renderSeconds; }
};

bool measureModule(const fs::path& path, int rounds, ModuleResult* result) {
    Song* song = songLoadFile(path.c_str(), nullptr, nullptr);
    if (!song) return false;
    result->name = path.filename().string();
    result->target = lastOrder(song);
    for (int round = 0; round < rounds; ++round) {
        const double seek = timeSeek(song, result->target);
        const double render = timeRender(song, result->target);
        if (round == 0 || seek < result->seekSeconds) result->seekSeconds = seek;
        if (round == 0 || render < result->renderSeconds) result->renderSeconds = render;
    }
    songFree(testEngine(), song);
    return true;
}

void printRow(const ModuleResult& r) {
    std::printf("%-38s %5d %9.1f %9.2f %10.2f %7.1fx %s\n", r.name.c_str(), r.target.order,
                static_cast<double>(r.target.frame) / testEngine()->sequencer.mixer.mixRate,
                r.seekSeconds * millisecondsPerSecond, r.renderSeconds * millisecondsPerSecond,
                r.renderSeconds / r.seekSeconds, r.meetsTarget() ? "yes" : "NO");
}

}  // namespace

int main(int argc, char** argv) {
    ModuleArguments arguments{};
    if (!readModuleArguments("seek_bench", argc, argv, defaultRounds, &arguments)) return 2;
    const int rounds = arguments.rounds;
    std::vector<fs::path>& modules = arguments.modules;
    MixKernelMessage message{};
    if (!mixKernelSelectFromEnvironment(&message)) {
        std::fprintf(stderr, "seek_bench: %s\n", message.text);
        return 2;
    }
    if (modules.empty()) modules = corpusModules();
    if (modules.empty()) {
        std::printf("seek_bench: no modules given and no corpus at %s/corpus; skipped\n", SONGBOX_SHARED_DIR);
        return 0;
    }

    std::printf("seek to the last order against the render up to it, %d rounds, %d Hz, target: seek <= render / %.0f\n",
                rounds, testEngine()->sequencer.mixer.mixRate, targetRatio);
    std::printf("%-38s %5s %9s %9s %10s %8s %s\n", "module", "order", "at s", "seek ms", "render ms", "ratio",
                "target");
    int failures = 0;
    int met = 0;
    int measured = 0;
    double seekTotal = 0;
    double renderTotal = 0;
    for (const fs::path& path : modules) {
        ModuleResult result;
        if (!measureModule(path, rounds, &result)) {
            std::fprintf(stderr, "seek_bench: %s: cannot be loaded\n", path.c_str());
            ++failures;
            continue;
        }
        printRow(result);
        std::fflush(stdout);
        ++measured;
        met += result.meetsTarget() ? 1 : 0;
        seekTotal += result.seekSeconds;
        renderTotal += result.renderSeconds;
    }
    if (measured > 0)
        std::printf("all: seek %.1f ms, render %.1f ms, %.1fx; target met by %d of %d modules\n",
                    seekTotal * millisecondsPerSecond, renderTotal * millisecondsPerSecond,
                    renderTotal / seekTotal, met, measured);
    return failures == 0 ? 0 : 1;
}
