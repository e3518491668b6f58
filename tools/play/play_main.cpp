// songbox-play FILE.xm [FILE.xm ...]: plays module files one after the other
// on the audio device, each once through (one pass, ending where
// songbox-render ends by default), with the player's status line.
//
// Before each song one line names it; keys: ESC or q quits, n next song,
// p previous, space pauses and resumes; other keys are ignored. --loop plays
// the list round and round (a single file then plays on for ever, as the
// song loops); --repeat-song plays each song on for ever until n or p.
//
// Exit status: 0; 1 when a file did not load or no audio device opened; 2
// for arguments that are not usable; 3 when SONGBOX_MIXER names a kernel this
// CPU cannot run. After SIGINT, SIGTERM or SIGHUP it shuts down as after ESC
// and then dies of that signal.
#include "tools/play/play_main.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/status_line.h"
#include "mixer/mix_kernel.h"
#include "module/loader.h"
#include "output/play.h"
#include "platform/console.h"
#include "platform/stop_signals.h"
#include "tools/play/play_list.h"
#include "tools/play/song_title.h"
#include "tools/support/load_explained.h"
#include "tools/support/song_pass.h"
#include "tools/support/version.h"

namespace {

constexpr const char* toolName = "songbox-play";
constexpr const char* usageText =
    "usage: songbox-play [--loop] [--repeat-song] FILE.xm [FILE.xm ...]\n"
    "Plays XM modules one after the other, each once through.\n"
    "  --loop         play the list again and again\n"
    "  --repeat-song  play each song on and on, until n or p\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "Keys: ESC or q quit, n next song, p previous song, space pause/resume.\n";
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;  // a file did not load, or there is no sound
constexpr int exitUsage = 2;
constexpr int exitMixerUnavailable = 3;  // SONGBOX_MIXER names a kernel this CPU cannot run

constexpr auto statusInterval = std::chrono::milliseconds(300);
// Keys and the end of a song are looked at this often: a key takes effect
// without waiting for the next status line.
constexpr auto pollInterval = std::chrono::milliseconds(10);

constexpr uint8_t escapeKey = 27;

struct Options {
    bool loop = false;
    bool repeatSong = false;
    std::vector<const char*> files;
};

enum class Command { none, quit, next, previous, pause };

Command commandFor(uint8_t key) {
    switch (key) {
        case escapeKey:
        case 'q': return Command::quit;
        case 'n': return Command::next;
        case 'p': return Command::previous;
        case ' ': return Command::pause;
        default: return Command::none;
    }
}

// How the playing of one song ended.
enum class Outcome { ended, quit, next, previous, noSound };

// ---- the end of a pass, seen from the render thread ------------------------

constexpr int32_t passNotEnded = -1;

SongPass pass;
// The song's time (ms) at the tick that ended its pass: the pass has been
// heard whole once the time shown goes beyond it. Stored by the render
// thread (or by playStart's pre-render on the main thread), read by the main thread.
std::atomic<int32_t> passEndMs{passNotEnded};

void watchedTick(Song* song) {
    const int32_t timeMs = song->timeMs;
    if (songPassTick(&pass, song)) passEndMs.store(timeMs, std::memory_order_release);
}

bool passHeard(const Song* song) {
    int32_t end = passEndMs.load(std::memory_order_acquire);
    return end != passNotEnded && getTimeMs(song) > end;
}

// ---- output ----------------------------------------------------------------

bool statusShown = false;  // a status line is on screen, not yet ended by a line feed

void printStatusLine(const Song* song) {
    std::fputs(formatStatusLine(getOrder(song), getRow(song), getTimeMs(song)).text, stdout);
    std::fflush(stdout);
    statusShown = true;
}

void endStatusLine() {
    if (!statusShown) return;
    std::fputs("\n", stdout);
    std::fflush(stdout);
    statusShown = false;
}

// ---- playing ---------------------------------------------------------------

// Keys waiting, taken in order until one changes the song.
Command takeKeys(bool* paused) {
    uint8_t key = 0;
    while (consolePollKey(&key)) {
        Command command = commandFor(key);
        if (command == Command::pause) {
            if (playPause(!*paused)) *paused = !*paused;
        } else if (command != Command::none) {
            return command;
        }
    }
    return Command::none;
}

Outcome playSong(Song* song, bool toTheEnd) {
    pass = SongPass{};
    passEndMs.store(passNotEnded, std::memory_order_relaxed);
    song->tickHandler = watchedTick;
    if (!playStart(song)) {
        std::fprintf(stderr, "%s: no sound: %s\n", toolName, playStartFailure());
        return Outcome::noSound;
    }
    bool paused = false;
    auto nextStatus = std::chrono::steady_clock::now();
    for (;;) {
        Command command = takeKeys(&paused);
        if (command == Command::quit || stopSignalReceived() != 0) return Outcome::quit;
        if (command == Command::next) return Outcome::next;
        if (command == Command::previous) return Outcome::previous;
        if (!toTheEnd && passHeard(song)) return Outcome::ended;
        if (auto now = std::chrono::steady_clock::now(); now >= nextStatus) {
            printStatusLine(song);
            nextStatus = now + statusInterval;
        }
        std::this_thread::sleep_for(pollInterval);
    }
}

// Null, with the problem told on stderr, when the file does not load.
Song* loadSong(const char* path) {
    std::string reason;
    Song* song = songLoadFileExplained(path, &reason);
    if (song) return song;
    endStatusLine();
    const std::string shownPath = safeText(reinterpret_cast<const uint8_t*>(path), std::strlen(path));
    std::fprintf(stderr, "%s: '%s': %s\n", toolName, shownPath.c_str(), reason.c_str());
    return nullptr;
}

// Plays the list; false when a file did not load or there was no sound.
bool playAll(const Options& options) {
    const auto count = static_cast<int32_t>(options.files.size());
    PlayList list = playListMake(count, options.loop);
    // A single song that loops plays on without a break, as the song itself loops.
    const bool songsEnd = !options.repeatSong && !(options.loop && count == 1);
    bool allLoaded = true;
    bool backwards = false;
    for (;;) {
        const char* path = options.files[static_cast<size_t>(list.current)];
        Song* song = loadSong(path);
        if (!song) {
            allLoaded = false;
            if (!playListSkipFailed(&list, backwards)) return false;
            continue;
        }
        endStatusLine();
        std::printf("%s\n", songTitleLine(list.current + 1, count, path).c_str());
        std::fflush(stdout);
        Outcome outcome = playSong(song, !songsEnd);
        songFree(song);
        backwards = outcome == Outcome::previous;
        if (outcome == Outcome::noSound) return false;
        if (outcome == Outcome::quit) break;
        if (outcome == Outcome::previous) {
            playListPrevious(&list);
        } else if (!playListNext(&list)) {
            break;
        }
    }
    endStatusLine();
    return allLoaded;
}

// ---- arguments -------------------------------------------------------------

int failUsage(const char* problem, const char* argument) {
    std::fprintf(stderr, "%s: %s%s\n%s", toolName, problem, argument, usageText);
    return exitUsage;
}

// -1 when the arguments are usable; otherwise the exit status, with what
// was asked for (help, version) or the problem printed.
int parseArguments(int argc, char** argv, Options* options) {
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            options->files.push_back(argv[i]);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help" || argument == "-h") {
            std::fputs(usageText, stdout);
            return exitSuccess;
        } else if (argument == "--version") {
            printVersion(toolName);
            return exitSuccess;
        } else if (argument == "--loop") {
            options->loop = true;
        } else if (argument == "--repeat-song") {
            options->repeatSong = true;
        } else {
            return failUsage("unknown option ", argv[i]);
        }
    }
    if (options->files.empty()) return failUsage("no module given", "");
    return -1;
}

}  // namespace

int songboxPlayMain(int argc, char** argv) {
    Options options;
    if (int status = parseArguments(argc, argv, &options); status >= 0) return status;
    if (MixKernelMessage message{}; !mixKernelSelectFromEnvironment(&message)) {
        std::fprintf(stderr, "%s: %s\n", toolName, message.text);
        return exitMixerUnavailable;
    }
    stopSignalsInstall();
    consoleOpen();
    bool succeeded = playAll(options);
    consoleClose();
    if (int signal = stopSignalReceived(); signal != 0) stopSignalRaiseAgain(signal);
    return succeeded ? exitSuccess : exitFailure;
}
