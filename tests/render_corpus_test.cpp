// songbox-render over every module of the corpus at its default length: the
// render succeeds, says nothing, and is not silent. In the sanitizer builds it
// is their run over real music. Disabled among the unit tests; the
// corpus-labelled test runs it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/support/wav.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t oneSecondOfSamples = 2 * 44100;
constexpr int renderTimeoutSeconds = 300;  // a render that hangs fails its module, not the whole run
constexpr size_t thirtyMinutesOfSamples = 30 * 60 * oneSecondOfSamples;

std::vector<fs::path> corpusModules() {
    std::vector<fs::path> modules;
    for (const auto& entry : fs::directory_iterator(fs::path(SONGBOX_SHARED_DIR) / "corpus"))
        if (entry.path().extension() == ".xm") modules.push_back(entry.path());
    std::sort(modules.begin(), modules.end());
    return modules;
}

TEST(RenderCorpus, DISABLED_EveryModuleRendersOnePass) {
    if (!fs::is_directory(fs::path(SONGBOX_SHARED_DIR) / "corpus"))
        GTEST_SKIP() << "no corpus at " << SONGBOX_SHARED_DIR << "/corpus";
    const fs::path work = fs::temp_directory_path() / ("songbox-corpus-" + std::to_string(getpid()));
    fs::create_directories(work);
    const fs::path wav = work / "render.wav";
    const fs::path errors = work / "errors.txt";

    const std::vector<fs::path> modules = corpusModules();
    ASSERT_FALSE(modules.empty());
    for (const fs::path& module : modules) {
        SCOPED_TRACE(module.filename().string());
        fs::remove(wav);
        const std::string command = "timeout " + std::to_string(renderTimeoutSeconds) +
                                    " '" SONGBOX_BUILD_DIR "/songbox-render' '" + module.string() + "' -o '" +
                                    wav.string() + "' 2>'" + errors.string() + "'";
        int status = std::system(command.c_str());
        std::stringstream said;
        said << std::ifstream(errors).rdbuf();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << said.str();
        EXPECT_EQ(said.str(), "");

        WavAudio audio{};
        if (!wavRead(wav.c_str(), &audio)) {
            ADD_FAILURE() << "no WAV file written";
            continue;
        }
        EXPECT_GE(audio.samples.size(), oneSecondOfSamples);
        EXPECT_LE(audio.samples.size(), thirtyMinutesOfSamples);
        size_t sounding = static_cast<size_t>(
            std::count_if(audio.samples.begin(), audio.samples.end(), [](int16_t s) { return s > 64 || s < -64; }));
        EXPECT_GT(sounding, audio.samples.size() / 4) << "mostly silent";
    }
    fs::remove_all(work);
}

}  // namespace
