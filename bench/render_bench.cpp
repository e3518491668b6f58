// Render benchmark: renders each module without a device, through the
// player's renderer, and reports how much faster than real time it runs and
// the cost of one mixed voice-frame (one voice mixed into one output frame).
//
//   render_bench [--seconds S] [MODULE.xm ...]
//
// Without modules it takes every module of the corpus; S defaults to 60.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mixer/voice.h"
#include "module/loader.h"
#include "output/offline.h"
#include "output/play.h"
#include "output/settings.h"
#include "sequencer/tick.h"
#include "tools/support/file_stream.h"

namespace fs = std::filesystem;

namespace {

constexpr double defaultSeconds = 60;

// Voice-frames of the ticks rendered: the voices holding a sample after each
// tick, times the tick's length. Counted around the tick handler, outside the
// mixer.
int64_t voiceFrames = 0;

void countingTick(Song* song) {
    songTick(song);
    int32_t active = 0;
    for (int32_t v = 0; v < mixedVoiceCount; ++v) active += voices[v].sample != nullptr;
    voiceFrames += static_cast<int64_t>(active) * song->samplesPerTick;
}

struct Result {
    double audioSeconds;
    double wallSeconds;
    int64_t voiceFrames;
};

bool renderModule(const fs::path& path, double seconds, Result* result) {
    Song* song = songLoad(path.c_str(), nullptr);
    if (!song) return false;
    song->tickHandler = countingTick;
    renderOfflineStart(song);
    const int64_t blocks = static_cast<int64_t>(std::ceil(seconds * mixRate / blockFrames));
    voiceFrames = 0;
    auto start = std::chrono::steady_clock::now();
    for (int64_t b = 0; b < blocks; ++b) renderOfflineBlock();
    auto end = std::chrono::steady_clock::now();
    *result = {static_cast<double>(blocks * blockFrames) / mixRate,
               std::chrono::duration<double>(end - start).count(), voiceFrames};
    playStop(song);
    songFree(song);
    return true;
}

std::vector<fs::path> corpusModules() {
    std::vector<fs::path> modules;
    const fs::path corpus = fs::path(SONGBOX_SHARED_DIR) / "corpus";
    if (!fs::is_directory(corpus)) return modules;
    for (const auto& entry : fs::directory_iterator(corpus))
        if (entry.path().extension() == ".xm") modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    return modules;
}

void printRow(const std::string& name, const Result& r) {
    double nsPerVoiceFrame = r.voiceFrames > 0 ? r.wallSeconds * 1e9 / static_cast<double>(r.voiceFrames) : 0;
    std::printf("%-40s %8.1f %9.1f %10.0f %9.2f %8.2f\n", name.c_str(), r.audioSeconds, r.wallSeconds * 1000,
                r.audioSeconds / r.wallSeconds, static_cast<double>(r.voiceFrames) / r.audioSeconds / mixRate,
                nsPerVoiceFrame);
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = defaultSeconds;
    std::vector<fs::path> modules;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
            seconds = std::atof(argv[++i]);
        } else {
            modules.emplace_back(argv[i]);
        }
    }
    if (seconds <= 0) {
        std::fprintf(stderr, "render_bench: --seconds takes a number of seconds above 0\n");
        return 2;
    }
    if (modules.empty()) modules = corpusModules();
    if (modules.empty()) {
        std::fprintf(stderr, "render_bench: no modules given and no corpus at %s/corpus\n", SONGBOX_SHARED_DIR);
        return 2;
    }

    useFileStream();
    computeOutputSettings(mixRate, bufferMs);
    std::printf("%-40s %8s %9s %10s %9s %8s\n", "module", "audio s", "wall ms", "x realtime", "voices", "ns/v-fr");
    Result total{};
    int failures = 0;
    for (const fs::path& path : modules) {
        Result result{};
        if (!renderModule(path, seconds, &result)) {
            std::fprintf(stderr, "render_bench: %s: cannot be loaded\n", path.c_str());
            ++failures;
            continue;
        }
        printRow(path.filename().string(), result);
        total.audioSeconds += result.audioSeconds;
        total.wallSeconds += result.wallSeconds;
        total.voiceFrames += result.voiceFrames;
    }
    if (total.wallSeconds > 0) printRow("all", total);
    return failures == 0 ? 0 : 1;
}
