// songbox-render: its samples against the player's ring, its lengths, its
// timeline, and how it fails.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "output/play.h"
#include "output/render.h"
#include "output/ring.h"
#include "output/settings.h"
#include "platform/audio_scripted.h"
#include "tests/support/eventually.h"
#include "tests/support/cell_notation.h"
#include "tests/support/memory_stream.h"
#include "tests/support/xm_writer.h"
#include "tools/support/wav.h"
#include "tests/support/test_engine.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int32_t samplesPerBlock = 884 * 2;
constexpr uint64_t bytesPerBlock = 884 * 4;
constexpr uint64_t ringBytesAt44100 = 353600;

std::vector<uint8_t> readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string readText(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class RenderTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "songbox-render-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the tool in the test's directory; its standard error is kept in `errors`.
    int run(const std::string& arguments) {
        std::string command = "cd '" + dir.string() + "' && '" SONGBOX_BUILD_DIR "/songbox-render' " + arguments +
                              " 2>errors.txt";
        int status = std::system(command.c_str());
        errors = readText(dir / "errors.txt");
        fs::remove(dir / "errors.txt");
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path writeModule(const XmModule& module, const char* name = "song.xm") {
        std::vector<uint8_t> bytes = writeXm(module);
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));
        return dir / name;
    }

    WavAudio readWav(const char* name) {
        WavAudio audio{};
        EXPECT_TRUE(wavRead((dir / name).c_str(), &audio)) << name;
        return audio;
    }

    std::vector<std::string> filesInDir() {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir;
    std::string errors;
};

// Rows of empty cells at speed 2 and 125 bpm: every row lasts 2 x 882 frames.
constexpr int64_t framesPerRow = 2 * 882;

XmModule fourRowSong(std::vector<uint8_t> orders, int patterns) {
    XmModule module;
    module.channels = 1;
    module.speed = 2;
    module.orders = std::move(orders);
    for (int p = 0; p < patterns; ++p) module.patterns.push_back(pattern({}, 4));
    return module;
}

bool sameSamples(const int16_t* ring, const std::vector<int16_t>& rendered, size_t block, size_t blocks) {
    return std::memcmp(ring, rendered.data() + block * samplesPerBlock, blocks * samplesPerBlock * 2) == 0;
}

// The tool and the player share the pre-render and renderBlock: its blocks
// 0..99 are the ring after playStart, block 100 is ring block 0 once the
// device has left it, blocks 101..104 ring blocks 1..4 after that.
TEST_F(RenderTool, SamplesAreThoseThePlayerWritesIntoItsRing) {
    const fs::path songPath = fs::path(SONGBOX_SOURCE_DIR) / "assets/finalman-quickie.xm";
    // The default length: the pass the tool measures first must leave no trace.
    ASSERT_EQ(run("'" + songPath.string() + "' -o song.wav"), 0) << errors;
    WavAudio rendered = readWav("song.wav");
    ASSERT_GE(rendered.samples.size(), 105u * samplesPerBlock);

    scriptedDeviceClear();
    setAudioDevice(&scriptedAudioDevice);
    SongPtr song(loadSongFromBytes(readBytes(songPath)));
    ASSERT_TRUE(song);
    ASSERT_TRUE(playStart(testEngine(), song.get()));
    const auto* ring = static_cast<const int16_t*>(scriptedDeviceRing());
    EXPECT_TRUE(sameSamples(ring, rendered.samples, 0, 100));

    // The shown block moves on as a block's rendering begins; the block is
    // whole once the render thread is no longer busy.
    scriptedDeviceSetPlayedBytes(bytesPerBlock);
    ASSERT_TRUE(eventually([&] { return testEngine()->ring.shownBlock.load() == 1 && !renderIsBusy(testEngine()); }));
    EXPECT_TRUE(sameSamples(ring, rendered.samples, 100, 1));

    scriptedDeviceSetPlayedBytes(2 * ringBytesAt44100 + 5 * bytesPerBlock);
    ASSERT_TRUE(eventually([&] { return testEngine()->ring.shownBlock.load() == 5 && !renderIsBusy(testEngine()); }));
    EXPECT_TRUE(sameSamples(ring + samplesPerBlock, rendered.samples, 101, 4));

    playStop(testEngine());
    setAudioDevice(nullptr);
    EXPECT_GT(std::count_if(rendered.samples.begin(), rendered.samples.end(), [](int16_t s) { return s != 0; }), 0)
        << "the song should not be silent";
}

// --seconds S: S x rate frames to the nearest frame (at least one), the
// last block cut there, whatever the format; the frames before the cut are
// those of a longer render.
TEST_F(RenderTool, SecondsGiveThatManyFrames) {
    writeModule(fourRowSong({0}, 1));
    struct Case {
        const char* seconds;
        int32_t rate;
        const char* output;  // its extension chooses the format
        size_t frames;
    };
    const Case cases[] = {
        {"20", 44100, "out.wav", 882000},  // 997.7 blocks of 884
        {"1", 44100, "out.wav", 44100},
        {"0.02", 44100, "out.wav", 882},     // less than one block
        {"0.0201", 44100, "out.wav", 886},   // 886.41: just over one block
        {"2.1", 44100, "out.raw", 92610},
        {"1e-9", 44100, "out.wav", 1},
        {"20", 48000, "out.wav", 960000},    // a whole number of blocks of 960
        {"0.5", 48000, "out.raw", 24000},
        {"0.0201", 48000, "out.raw", 965},   // 964.8
        {"1.001", 22050, "out.wav", 22072},  // 22072.05, blocks of 444
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.seconds) + " s at " + std::to_string(c.rate) + " to " + c.output);
        const std::string rate = " --rate " + std::to_string(c.rate);
        ASSERT_EQ(run(std::string("song.xm -o ") + c.output + " --seconds " + c.seconds + rate), 0) << errors;
        ASSERT_EQ(run("song.xm -o longer.raw --seconds 21" + rate), 0) << errors;
        const std::vector<uint8_t> longer = readBytes(dir / "longer.raw");
        std::vector<uint8_t> samples = readBytes(dir / c.output);
        if (std::string(c.output).ends_with(".wav")) {
            const WavAudio audio = readWav(c.output);
            EXPECT_EQ(audio.rate, c.rate);
            EXPECT_EQ(audio.channels, 2);
            EXPECT_EQ(audio.samples.size(), c.frames * 2);
            samples.erase(samples.begin(), samples.begin() + std::min<size_t>(wavHeaderBytes, samples.size()));
        }
        ASSERT_EQ(samples.size(), c.frames * 4);
        EXPECT_TRUE(std::equal(samples.begin(), samples.end(), longer.begin()));
    }
}

// Without --seconds: one pass, up to the row tick that enters an order that
// has played before.
TEST_F(RenderTool, DefaultLengthIsOnePassThroughTheSong) {
    struct Case {
        const char* what;
        XmModule module;
        int64_t rows;
    };
    XmModule backwards = fourRowSong({0, 1, 2}, 3);
    backwards.patterns[1] = pattern({row({"... .. .. ..."}), row({"... .. .. B00"})}, 4);
    XmModule forwards = fourRowSong({0, 1, 2}, 3);
    forwards.patterns[0] = pattern({row({"... .. .. B02"})}, 4);
    XmModule restart = fourRowSong({0, 1, 2}, 3);
    restart.restartPosition = 1;
    const Case cases[] = {
        {"end of the order list", fourRowSong({0, 1}, 2), 8},
        {"jump back to order 0", backwards, 4 + 2},
        {"jump forward, then the end", forwards, 1 + 4},
        {"restart at order 1", restart, 12},
        {"the same pattern twice is two orders", fourRowSong({0, 0}, 1), 8},
    };
    for (const Case& c : cases) {
        writeModule(c.module);
        ASSERT_EQ(run("song.xm -o out.wav"), 0) << c.what << ": " << errors;
        EXPECT_EQ(readWav("out.wav").samples.size(), static_cast<size_t>(c.rows * framesPerRow * 2)) << c.what;
    }
}

TEST_F(RenderTool, TimelineNamesEveryRowTickAndItsFirstFrame) {
    writeModule(fourRowSong({0, 1}, 2));
    ASSERT_EQ(run("song.xm -o out.wav --timeline rows.txt"), 0) << errors;
    std::string expected;
    for (int r = 0; r < 8; ++r)
        expected += std::to_string(r * framesPerRow) + " " + std::to_string(r / 4) + " " + std::to_string(r % 4) + "\n";
    EXPECT_EQ(readText(dir / "rows.txt"), expected);

    // With --seconds the rows go on past the end of the order list, up to the last frame.
    ASSERT_EQ(run("song.xm -o out.wav --timeline rows.txt --seconds 0.5"), 0) << errors;
    std::string lines = readText(dir / "rows.txt");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 13);  // 22050 frames: 12.5 rows
    EXPECT_NE(lines.find("\n14112 0 0\n"), std::string::npos);
}

TEST_F(RenderTool, WritesToStandardOutput) {
    writeModule(fourRowSong({0}, 1));
    ASSERT_EQ(run("song.xm -o out.wav --seconds 0.5"), 0) << errors;
    ASSERT_EQ(run("song.xm -o - --seconds 0.5 > piped.wav"), 0) << errors;
    EXPECT_EQ(readBytes(dir / "piped.wav"), readBytes(dir / "out.wav"));
    ASSERT_EQ(run("song.xm -o - --seconds 0.5 | cat > through-pipe.wav"), 0) << errors;
    EXPECT_EQ(readBytes(dir / "through-pipe.wav"), readBytes(dir / "out.wav"));
}

// FLAC and raw carry the WAV file's samples: flac -d gives them back bit for
// bit, from a file and through standard output alike, and raw is the WAV
// file less its header. The extension chooses the format, --format over it.
TEST_F(RenderTool, FlacAndRawHoldTheSamplesOfTheWav) {
    const std::string song = "'" + (fs::path(SONGBOX_SOURCE_DIR) / "assets/finalman-quickie.xm").string() + "'";
    ASSERT_EQ(run(song + " -o song.wav --seconds 3"), 0) << errors;
    const std::vector<uint8_t> wavBytes = readBytes(dir / "song.wav");
    const WavAudio wav = readWav("song.wav");
    ASSERT_GT(wavBytes.size(), wavHeaderBytes);
    const std::vector<uint8_t> wavSamples(wavBytes.begin() + wavHeaderBytes, wavBytes.end());
    struct Case {
        const char* arguments;
        const char* file;
        const char* holds;  // "flac", "raw" or "wav"
    };
    const Case cases[] = {
        {"-o out.flac", "out.flac", "flac"},
        {"-o OUT.Flac", "OUT.Flac", "flac"},
        {"-o out.bin --format flac", "out.bin", "flac"},
        {"-o - --format flac > piped.flac", "piped.flac", "flac"},
        {"-o - --format flac | cat > through-pipe.flac", "through-pipe.flac", "flac"},
        {"-o out.raw", "out.raw", "raw"},
        {"-o - --format raw | cat > through-pipe.raw", "through-pipe.raw", "raw"},
        {"-o out.flac --format wav", "out.flac", "wav"},
        {"-o out.mp3", "out.mp3", "wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ASSERT_EQ(run(song + " --seconds 3 " + c.arguments), 0) << errors;
        const std::string holds = c.holds;
        if (holds == "wav") {
            EXPECT_EQ(readBytes(dir / c.file), wavBytes);
        } else if (holds == "raw") {
            EXPECT_EQ(readBytes(dir / c.file), wavSamples);
        } else {
            const std::string decode = "cd '" + dir.string() + "' && flac -d -s -f '" + c.file +
                                       "' -o decoded.wav 2>/dev/null";
            ASSERT_EQ(std::system(decode.c_str()), 0) << "flac -d failed (scripts/setup installs flac)";
            const WavAudio decoded = readWav("decoded.wav");
            EXPECT_EQ(decoded.rate, wav.rate);
            EXPECT_EQ(decoded.channels, wav.channels);
            EXPECT_TRUE(decoded.samples == wav.samples) << "the decoded samples differ";
        }
    }
}

// A reader that goes away is a failed write: one line, exit status 1.
TEST_F(RenderTool, AClosedPipeIsAFailedWrite) {
    writeModule(fourRowSong({0}, 1));
    for (const char* format : {"wav", "raw"}) {
        SCOPED_TRACE(format);
        // 5 s is more than a pipe holds: a write finds the reader gone.
        const std::string command = "cd '" + dir.string() + "' && { '" SONGBOX_BUILD_DIR
                                    "/songbox-render' song.xm -o - --seconds 5 --format " + format +
                                    " 2>errors.txt; echo $? > status.txt; } | head -c 100 > /dev/null";
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(readText(dir / "status.txt"), "1\n");
        EXPECT_EQ(readText(dir / "errors.txt"), "songbox-render: cannot write -: Broken pipe\n");
    }
}

// --rate: the header says the rate, the rows, the renderer's blocks and
// --seconds follow it.
TEST_F(RenderTool, RateSetsTheHeaderAndTheLengths) {
    writeModule(fourRowSong({0, 1}, 2));
    struct Case {
        const char* rate;
        int32_t framesPerTick;   // 2.5 / 125 s
        int32_t framesPerBlock;  // 20 ms, rounded up to a multiple of 4
    } cases[] = {{"8000", 160, 160}, {"22050", 441, 444}, {"48000", 960, 960}, {"192000", 3840, 3840}};
    for (const Case& c : cases) {
        ASSERT_EQ(run(std::string("song.xm -o out.wav --rate ") + c.rate), 0) << errors;
        WavAudio pass = readWav("out.wav");
        EXPECT_EQ(pass.rate, std::stoi(c.rate));
        EXPECT_EQ(pass.channels, 2);
        EXPECT_EQ(pass.samples.size(), static_cast<size_t>(8 * 2 * c.framesPerTick * 2)) << c.rate;
        EXPECT_EQ(blockFramesAt(std::stoi(c.rate)), c.framesPerBlock) << c.rate;
        ASSERT_EQ(run(std::string("song.xm -o out.wav --seconds 0.5 --rate ") + c.rate), 0) << errors;
        EXPECT_EQ(readWav("out.wav").samples.size(), static_cast<size_t>(std::stoi(c.rate) / 2 * 2)) << c.rate;
    }
}

// --start: the render from the start, from where the order first plays, at
// any rate; the timeline counts from there.
TEST_F(RenderTool, StartIsTheRenderFromTheStartFromThatOrder) {
    const std::string song = "'" + (fs::path(SONGBOX_SOURCE_DIR) / "assets/finalman-quickie.xm").string() + "'";
    for (const char* rate : {"44100", "48000"}) {
        SCOPED_TRACE(rate);
        ASSERT_EQ(run(song + " -o whole.wav --timeline whole.txt --rate " + rate), 0) << errors;
        ASSERT_EQ(run(song + " -o part.wav --timeline part.txt --start 3 --rate " + rate), 0) << errors;
        // The first frame of order 3, row 0, in the whole render's timeline.
        std::istringstream lines(readText(dir / "whole.txt"));
        long long frame = -1, startFrame = -1;
        int lineOrder = 0, lineRow = 0;
        while (startFrame < 0 && lines >> frame >> lineOrder >> lineRow)
            if (lineOrder == 3 && lineRow == 0) startFrame = frame;
        ASSERT_GT(startFrame, 0);
        const WavAudio whole = readWav("whole.wav");
        const WavAudio part = readWav("part.wav");
        EXPECT_EQ(part.rate, std::stoi(rate));
        ASSERT_EQ(part.samples.size() + static_cast<size_t>(startFrame) * 2, whole.samples.size());
        EXPECT_TRUE(std::equal(part.samples.begin(), part.samples.end(), whole.samples.begin() + startFrame * 2));
        // The part's timeline is the whole one's from that row on, less its first frame.
        lines.clear();
        lines.seekg(0);
        std::string expected, line;
        while (std::getline(lines, line)) {
            std::istringstream fields(line);
            fields >> frame >> lineOrder >> lineRow;
            if (frame >= startFrame)
                expected += std::to_string(frame - startFrame) + " " + std::to_string(lineOrder) + " " +
                            std::to_string(lineRow) + "\n";
        }
        EXPECT_EQ(readText(dir / "part.txt"), expected);
    }
}

// Every failure: one line on standard error naming the problem, a non-zero
// exit, and no output file (nor a temporary one) left behind.
TEST_F(RenderTool, FailuresLeaveNothingBehind) {
    writeModule(fourRowSong({0}, 1));
    std::ofstream(dir / "text.xm") << "not a module\n";
    struct Case {
        const char* arguments;
        int status;
        const char* problem;
    };
    const Case cases[] = {
        {"", 2, "no module given"},
        {"song.xm", 2, "no output given"},
        {"song.xm -o", 2, "-o needs a value"},
        {"song.xm -o out.wav --seconds", 2, "--seconds needs a value"},
        {"song.xm -o out.wav --seconds abc", 2, "--seconds takes a number"},
        {"song.xm -o out.wav --seconds -1", 2, "--seconds takes a number"},
        {"song.xm -o out.wav --seconds 0", 2, "--seconds takes a number"},
        {"song.xm -o out.wav --seconds inf", 2, "--seconds takes a number"},
        {"song.xm -o out.wav --seconds 30000", 1, "longer than a WAV file holds"},
        {"song.xm -o out.wav --format", 2, "--format needs a value"},
        {"song.xm -o out.wav --format mp3", 2, "--format takes wav, flac or raw, not \"mp3\""},
        {"song.xm -o out.flac --format WAV", 2, "--format takes wav, flac or raw"},
        {"song.xm -o out.wav --loud", 2, "unknown option --loud"},
        {"song.xm -o out.wav --rate", 2, "--rate needs a value"},
        {"song.xm -o out.wav --rate 7999", 2, "--rate takes frames per second from 8000 to 192000, not \"7999\""},
        {"song.xm -o out.wav --rate 192001", 2, "--rate takes frames per second"},
        {"song.xm -o out.wav --rate 0", 2, "--rate takes frames per second"},
        {"song.xm -o out.wav --rate -44100", 2, "--rate takes frames per second"},
        {"song.xm -o out.wav --rate 44.1k", 2, "--rate takes frames per second"},
        {"song.xm -o out.wav --start", 2, "--start needs a value"},
        {"song.xm -o out.wav --start 256", 2, "--start takes an order from 0 to 255, not \"256\""},
        {"song.xm -o out.wav --start -1", 2, "--start takes an order"},
        {"song.xm -o out.wav --start 1", 1, "--start 1: the song does not play that order in its first pass"},
        {"song.xm -o out.wav --start 1 --seconds 1", 1, "--start 1: the song does not play that order"},
        {"song.xm other.xm -o out.wav", 2, "one module at a time"},
        {"missing.xm -o out.wav", 1, "'missing.xm': cannot open: No such file or directory"},
        {". -o out.wav", 1, "'.': cannot read: Is a directory"},
        {"text.xm -o out.wav", 1, "'text.xm': not an XM module"},
        {"song.xm -o no/such/dir/out.wav", 1, "cannot write no/such/dir/out.wav"},
        {"song.xm -o out.wav --timeline no/such/dir/rows.txt", 1, "cannot write no/such/dir/rows.txt"},
        {"song.xm -o /dev/full", 1, "cannot write /dev/full: No space left on device"},
        {"song.xm -o out.wav --timeline /dev/full", 1, "cannot write /dev/full: No space left on device"},
        {"song.xm -o /dev/full --format flac", 1, "cannot write /dev/full: No space left on device"},
        {"song.xm -o /dev/full --format raw", 1, "cannot write /dev/full: No space left on device"},
        {"song.xm -o out.flac --timeline /dev/full", 1, "cannot write /dev/full: No space left on device"},
        {"song.xm -o out.flac --timeline no/such/dir/rows.txt", 1, "cannot write no/such/dir/rows.txt"},
        {"song.xm -o no/such/dir/out.flac", 1, "cannot write no/such/dir/out.flac"},
    };
    const std::vector<std::string> before = filesInDir();
    for (const Case& c : cases) {
        EXPECT_EQ(run(c.arguments), c.status) << c.arguments;
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.arguments << ": " << errors;
        EXPECT_EQ(errors.rfind("songbox-render: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(c.problem), std::string::npos) << c.arguments << ": " << errors;
        EXPECT_EQ(filesInDir(), before) << c.arguments;
    }
}

// SONGBOX_MIXER picks the kernel; every kernel renders the same bytes, and a
// name the program does not know, or a kernel this CPU cannot run, is refused.
TEST_F(RenderTool, MixerChosenFromTheEnvironment) {
    writeModule(fourRowSong({0}, 1));
    ASSERT_EQ(run("song.xm -o default.wav --seconds 0.5"), 0) << errors;
    for (const char* kernel : {"scalar", "sse2", "avx2", "avx512"}) {
        setenv("SONGBOX_MIXER", kernel, 1);
        const int status = run("song.xm -o forced.wav --seconds 0.5");
        if (status == 3) {
            EXPECT_NE(errors.find("this CPU has no"), std::string::npos) << kernel << ": " << errors;
            continue;
        }
        ASSERT_EQ(status, 0) << kernel << ": " << errors;
        EXPECT_EQ(readBytes(dir / "forced.wav"), readBytes(dir / "default.wav")) << kernel;
    }
    setenv("SONGBOX_MIXER", "avx9", 1);
    EXPECT_EQ(run("song.xm -o other.wav --seconds 0.5"), 3);
    unsetenv("SONGBOX_MIXER");
    EXPECT_EQ(errors, "songbox-render: SONGBOX_MIXER=avx9: no such mixing kernel (known: scalar sse2 avx2 avx512)\n");
    EXPECT_FALSE(fs::exists(dir / "other.wav"));
}

TEST_F(RenderTool, AFailedRenderKeepsAnEarlierOutput) {
    writeModule(fourRowSong({0}, 1));
    ASSERT_EQ(run("song.xm -o out.wav --seconds 0.5"), 0) << errors;
    const std::vector<uint8_t> earlier = readBytes(dir / "out.wav");
    EXPECT_NE(run("song.xm -o out.wav --timeline no/such/dir/rows.txt"), 0);
    EXPECT_EQ(readBytes(dir / "out.wav"), earlier);
}

}  // namespace
