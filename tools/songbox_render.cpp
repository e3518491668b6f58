// songbox-render: renders an XM module to a WAV, FLAC or raw file through the
// player's own renderer, block by block, with no device, so the samples are
// those the player writes into its ring.
//
//   songbox-render FILE.xm -o OUT.wav|OUT.flac|OUT.raw [--format wav|flac|raw]
//                  [--seconds S] [--timeline FILE] [--rate HZ] [--start ORDER]
//
// The format follows from OUT's extension (WAV for any other, and for
// standard output) unless --format names it. Raw is the WAV file's samples
// alone: 16-bit little-endian, left first, no header.
// --seconds S writes S x rate frames (to the nearest frame), the song
// played on past its end as it loops.
// Without --seconds it renders one pass through the song: up to the row tick
// at which the song comes back to an order it has already played (the end of
// the order list, or a jump backwards), at most 30 minutes. --timeline writes
// "frame order row" for every row tick, frame being the first output frame of
// that tick. --rate renders at another rate than 44100 frames per second.
// --start begins where the song first reaches that order, with the samples a
// render from the start has there; frames count from there. Output goes to a
// temporary file beside OUT, renamed at the end, so a failed render leaves
// nothing behind; "-o -" writes to standard output. A write that fails (a
// full disk, a reader that went away) is told in one line, exit status 1.
// SONGBOX_MIXER forces a mixing kernel, as for the player (exit status 3 when
// this CPU cannot run it); every kernel renders the same bits. --help and
// --version print on stdout; arguments that are not usable are told in one
// line on stderr with the usage, exit status 2.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "mixer/mix_kernel.h"
#include "mixer/mix_rate.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "output/offline.h"
#include "output/play.h"
#include "output/render.h"
#include "sequencer/tick.h"
#include "platform/files.h"
#include "tools/render/pcm_file.h"
#include "tools/support/arguments.h"
#include "tools/support/load_explained.h"
#include "tools/support/partial_file.h"
#include "tools/support/whole_number.h"

namespace {

constexpr const char* toolName = "songbox-render";
constexpr const char* usageLine =
    "usage: songbox-render FILE.xm -o OUT.wav|OUT.flac|OUT.raw [--format wav|flac|raw] [--seconds S]"
    " [--timeline FILE] [--rate HZ] [--start ORDER]";
constexpr const char* helpText =
    "Renders an XM module to 16-bit stereo PCM at 44100 frames per second, the\n"
    "samples the player plays, as a WAV file, lossless FLAC or raw samples.\n"
    "  -o OUT            the output file; - for standard output\n"
    "  --format F        wav, flac or raw (16-bit little-endian, no header);\n"
    "                    default: from OUT's extension, WAV for any other\n"
    "  --seconds S       render S seconds (default: one pass through the song,\n"
    "                    at most 30 minutes)\n"
    "  --timeline FILE   write \"frame order row\" for every row\n"
    "  --rate HZ         frames per second, 8000 to 192000 (default 44100)\n"
    "  --start ORDER     begin where the song first plays that order\n"
    "  --help            this text\n"
    "  --version         the version\n";
constexpr ToolUsage usage{toolName, usageLine, helpText, UsageTold::inOneLine};
constexpr int exitFailure = 1;
constexpr int exitMixerUnavailable = 3;  // SONGBOX_MIXER names a kernel this CPU cannot run
constexpr int64_t onePassCapSeconds = 30 * 60;
// Frames beyond any file (2^53, some 6,000 years at 44100 Hz): a count up to
// it is exact as a double and as a 64-bit integer.
constexpr double renderFramesLimit = 9007199254740992.0;
constexpr int32_t outputChannels = 2;
constexpr int progressBarWidth = 40;

struct Options {
    const char* input = nullptr;
    const char* output = nullptr;
    const char* timeline = nullptr;
    const char* format = nullptr;  // null: from the output's name
    double seconds = 0;  // 0: one pass through the song
    const char* secondsText = nullptr;
    int32_t rate = defaultMixRate;
    int32_t startOrder = 0;
};

void fail(const std::string& problem) { std::fprintf(stderr, "%s: %s\n", toolName, problem.c_str()); }

// ---- arguments -------------------------------------------------------------

bool parseSeconds(const char* text, double* seconds) {
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || errno != 0 || !std::isfinite(value) || value <= 0) return false;
    *seconds = value;
    return true;
}

// The words for a value an option does not take: what it takes, then the value.
std::string refused(const char* what, const char* value) { return std::string(what) + ", not \"" + value + "\""; }

// argumentsUsable, or the exit status with the help, the version or the
// problem told.
int parseArguments(int argc, char** argv, Options* options) {
    const ToolOption toolOptions[] = {
        {"-o", true, [&](const char* value) { options->output = value; return std::string(); }},
        {"--timeline", true, [&](const char* value) { options->timeline = value; return std::string(); }},
        {"--format", true,
         [&](const char* value) {
             options->format = value;
             PcmFileFormat format;
             return pcmFileFormatNamed(value, &format) ? std::string()
                                                       : refused("--format takes wav, flac or raw", value);
         }},
        {"--rate", true,
         [&](const char* value) {
             return parseWholeNumber(value, minMixRate, maxMixRate, &options->rate)
                        ? std::string()
                        : refused("--rate takes frames per second from 8000 to 192000", value);
         }},
        {"--start", true,
         [&](const char* value) {
             return parseWholeNumber(value, 0, orderTableSize - 1, &options->startOrder)
                        ? std::string()
                        : refused("--start takes an order from 0 to 255", value);
         }},
        {"--seconds", true,
         [&](const char* value) {
             options->secondsText = value;
             return parseSeconds(value, &options->seconds)
                        ? std::string()
                        : refused("--seconds takes a number of seconds above 0", value);
         }},
    };
    const auto takeModule = [&](const char* path) {
        if (options->input) return "one module at a time: " + std::string(options->input) + " and " + path;
        options->input = path;
        return std::string();
    };
    if (int status = argumentsRead(argc, argv, usage, toolOptions, takeModule); status != argumentsUsable)
        return status;
    if (!options->input) return argumentsFail(usage, "no module given");
    if (!options->output) return argumentsFail(usage, "no output given (-o OUT.wav, or -o - for standard output)");
    return argumentsUsable;
}

// ---- watching the song's ticks ---------------------------------------------

// Wraps the song's tick handler: notes where each row tick starts.
struct TickWatch {
    int64_t firstFrame;  // the song's frame that is the output's first
    int64_t frameLimit;  // ticks from here on are not reported
    std::FILE* timeline;  // null: no timeline
};

TickWatch watch;

void watchedTick(Sequencer* sequencer) {
    const Song* song = sequencer->song;
    const int64_t frame = song->renderedFrames - watch.firstFrame;
    const bool rowTick = song->tick == 0;
    songTick(sequencer);
    if (rowTick && watch.timeline && frame >= 0 && frame < watch.frameLimit)
        std::fprintf(watch.timeline, "%lld %d %d\n", static_cast<long long>(frame), song->order, song->row);
}

// Where the output begins and where one pass ends, found by running the
// sequencer alone: the tick lengths depend on nothing the mixer does, so no
// frame needs mixing. Only ticks that begin before the cap run, as in the
// render itself.
bool findStart(Engine* engine, Song* song, int32_t startOrder, int64_t capFrames, int64_t* firstFrame) {
    *firstFrame = 0;
    if (startOrder == 0) return true;
    *firstFrame = sequenceOfflineFindRow(engine, song, startOrder, 0, capFrames);
    return *firstFrame != rowNotReached;
}

// ---- output files ----------------------------------------------------------

struct OutputFile {
    std::string path;     // as given
    PartialFile partial;  // the temporary file beside it, for a regular file
    std::FILE* file = nullptr;
    bool renameAtEnd = false;
};

// Devices, pipes and the like are written to directly; a regular file goes
// through a temporary file beside it.
bool openOutput(OutputFile* out, const char* path) {
    out->path = path;
    if (out->path == "-") {
        out->file = fileBinaryStandardOutput();
        return true;
    }
    struct stat status;
    out->renameAtEnd = stat(path, &status) != 0 || S_ISREG(status.st_mode);
    int descriptor = out->renameAtEnd ? partialFileOpen(&out->partial, path) : fileOpenForWriting(path, false);
    if (descriptor >= 0) out->file = fdopen(descriptor, "wb");
    if (out->file) return true;
    fail("cannot write " + out->path + ": " + std::strerror(errno));
    if (descriptor >= 0) close(descriptor);
    if (out->renameAtEnd) partialFileDiscard(&out->partial);
    return false;
}

// Flushes and closes; false, with the problem told, when not all of the data
// reached the file.
bool closeOutput(OutputFile* out) {
    if (!out->file) return true;
    bool flushed = std::fflush(out->file) == 0 && !std::ferror(out->file);
    int flushError = errno;
    bool closed = out->file == stdout || std::fclose(out->file) == 0;
    out->file = nullptr;
    if (flushed && closed) return true;
    fail("cannot write " + out->path + ": " + std::strerror(flushed ? errno : flushError));
    return false;
}

// Gives a finished file its name.
bool commitOutput(OutputFile* out) {
    if (!out->renameAtEnd) return true;
    if (!partialFileCommit(&out->partial)) {
        fail("cannot write " + out->path + ": " + std::strerror(errno));
        return false;
    }
    out->renameAtEnd = false;
    return true;
}

// Closes and removes what was written, unless it already has its name.
void discardOutput(OutputFile* out) {
    if (out->file && out->file != stdout) std::fclose(out->file);
    out->file = nullptr;
    if (out->renameAtEnd) partialFileDiscard(&out->partial);
}

// ---- rendering -------------------------------------------------------------

void showProgress(int64_t done, int64_t total) {
    static int shown = -1;
    int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (percent == shown) return;
    shown = percent;
    int filled = percent * progressBarWidth / 100;
    std::fprintf(stderr, "\rrendering [%.*s%*s] %3d%%", filled, "########################################",
                 progressBarWidth - filled, "", percent);
    if (done == total) std::fputc('\n', stderr);
}

// Renders frames frames from the song's frame firstFrame on. The blocks that
// follow one another in the renderer's ring go out as one run, in one write.
bool renderFrames(Engine* engine, int64_t firstFrame, int64_t frames, PcmFile* out) {
    const bool progress = isatty(STDERR_FILENO);
    const int64_t blockFrames = renderOfflineBlockFrames(engine);
    RenderOfflineLanding landing{};
    const int16_t* run = renderOfflineSeekFrame(engine, firstFrame, &landing) + landing.offset * outputChannels;
    int64_t runFrames = std::min(blockFrames - landing.offset, frames);
    int64_t written = 0;
    for (;;) {
        for (int32_t more = renderOfflineBlocksInRun(engine); more > 0 && written + runFrames < frames; --more) {
            renderOfflineBlock(engine);
            runFrames += std::min(blockFrames, frames - written - runFrames);
        }
        if (!pcmFileWrite(out, run, static_cast<size_t>(runFrames))) return false;
        written += runFrames;
        if (progress) showProgress(written, frames);
        if (written == frames) return true;
        run = renderOfflineBlock(engine);
        runFrames = std::min(blockFrames, frames - written);
    }
}

// Loads the module; null, with the problem told.
Song* loadModule(const char* path) {
    std::string reason;
    Song* song = songLoadFileExplained(path, &reason);
    if (!song) fail(std::string("'") + path + "': " + reason);
    return song;
}

PcmFileFormat outputFormat(const Options& options) {
    PcmFileFormat format = PcmFileFormat::wav;
    if (options.format) pcmFileFormatNamed(options.format, &format);
    else format = pcmFileFormatOfPath(options.output);
    return format;
}

int run(const Options& options, Engine* engine, Song* song) {
    mixRateSet(&engine->sequencer.mixer, options.rate);
    const int32_t mixRate = engine->sequencer.mixer.mixRate;
    const int64_t capFrames = onePassCapSeconds * mixRate;
    int64_t firstFrame = 0;
    if (!findStart(engine, song, options.startOrder, capFrames, &firstFrame)) {
        fail("--start " + std::to_string(options.startOrder) + ": the song does not play that order" +
             " in its first pass");
        return exitFailure;
    }
    const PcmFileFormat format = outputFormat(options);
    if (!pcmFileFormatBuilt(format)) {
        fail(std::string(pcmFileFormatName(format)) + " output is not built into this program");
        return exitFailure;
    }
    int64_t frames;
    if (options.seconds > 0) {
        // S x rate to the nearest frame, and at least one: renderFrames cuts
        // the last block there. The song plays on for ever, so it fills them all.
        const double exactFrames = std::max(1.0, std::round(options.seconds * mixRate));
        if (exactFrames > renderFramesLimit ||
            !pcmFileHolds(format, static_cast<int64_t>(exactFrames), outputChannels)) {
            fail(std::string("--seconds ") + options.secondsText + " is longer than a " + pcmFileFormatName(format) +
                 " file holds");
            return exitFailure;
        }
        frames = static_cast<int64_t>(exactFrames);
        song->passesToPlay = 0;
    } else {
        song->passesToPlay = 1;
        frames = sequenceOfflinePassFrames(engine, song, capFrames) - firstFrame;
    }

    OutputFile audio, timeline;
    if (!openOutput(&audio, options.output)) return exitFailure;
    if (options.timeline && !openOutput(&timeline, options.timeline)) {
        discardOutput(&audio);
        return exitFailure;
    }
    watch = TickWatch{firstFrame, frames, timeline.file};
    const bool started = renderOfflineStart(engine, song);
    PcmFile pcm;
    bool rendered = started && pcmFileStart(&pcm, format, audio.file, mixRate, outputChannels, frames) &&
                    renderFrames(engine, firstFrame, frames, &pcm);
    int writeError = errno;
    // Finishing also frees what the format took, after a failure too.
    if (!pcmFileFinish(&pcm) && rendered) {
        rendered = false;
        writeError = errno;
    }
    playStop(engine);
    if (!rendered) fail(started ? "cannot write " + audio.path + ": " + std::strerror(writeError) : "out of memory");
    // Both files are complete before either takes its name.
    if (!rendered || !closeOutput(&audio) || !closeOutput(&timeline) || !commitOutput(&audio) ||
        !commitOutput(&timeline)) {
        discardOutput(&audio);
        discardOutput(&timeline);
        return exitFailure;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (int status = parseArguments(argc, argv, &options); status != argumentsUsable) return status;
    if (MixKernelMessage message{}; !mixKernelSelectFromEnvironment(&message)) {
        fail(message.text);
        return exitMixerUnavailable;
    }
    partialFilesRemovedOnStop();
#ifdef SIGPIPE
    // A reader that goes away is a write that fails, told like any other,
    // rather than a death without a word.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    Song* song = loadModule(options.input);
    if (!song) return exitFailure;
    song->tickHandler = watchedTick;
    Engine engine{};
    engineInit(&engine);
    int status = run(options, &engine, song);
    songFree(&engine, song);
    return status;
}
