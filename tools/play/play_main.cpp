// songbox-play FILE.xm [FILE.xm ...]: plays module files one after the other
// on the audio device, each once through (one pass, ending where
// songbox-render ends by default), with the player's status line, or on a
// terminal with a view of the pattern being heard (tools/play/play_display.h).
//
// Before each song one line names it; keys: ESC or q quits, n next song,
// p previous, space pauses and resumes, the right arrow goes to the next
// order of the song and the left arrow to the previous one, v switches
// between the view and the status line; other keys are ignored. --loop plays
// the list round and round (a single file then plays on for ever, as the
// song loops); --repeat-song plays each song on for ever until n or p.
// --rate plays at another rate than 44100 frames per second. --no-view keeps
// to the status line on a terminal; --view, the default, shows the view.
//
// A sound device lost while a song plays is told on stderr, as is its
// return; at the end, how often it ran dry, if it did.
//
// Exit status: 0; 1 when a file did not load or no audio device opened; 2
// for arguments that are not usable; 3 when SONGBOX_MIXER names a kernel this
// CPU cannot run. After SIGINT, SIGTERM or SIGHUP it shuts down as after ESC
// and then dies of that signal.
#include "tools/play/play_main.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/device_news.h"
#include "engine/engine.h"
#include "mixer/mix_kernel.h"
#include "mixer/mix_rate.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "output/channel_records.h"
#include "output/play.h"
#include "platform/console.h"
#include "platform/stop_signals.h"
#include "tools/play/play_display.h"
#include "tools/play/play_list.h"
#include "tools/play/song_title.h"
#include "tools/support/arguments.h"
#include "tools/support/load_explained.h"
#include "tools/support/whole_number.h"

namespace {

constexpr const char* toolName = "songbox-play";
constexpr const char* usageLine =
    "usage: songbox-play [--loop] [--repeat-song] [--rate HZ] [--view | --no-view] FILE.xm [FILE.xm ...]";
constexpr const char* helpText =
    "Plays XM modules one after the other, each once through.\n"
    "  --loop         play the list again and again\n"
    "  --repeat-song  play each song on and on, until n or p\n"
    "  --rate HZ      frames per second, 8000 to 192000 (default 44100)\n"
    "  --view         on a terminal, show the pattern as it plays (the default)\n"
    "  --no-view      on a terminal, show the status line instead\n"
    "  --help         this text\n"
    "  --version      the version\n"
    "Keys: ESC or q quit, n next song, p previous song, space pause/resume,\n"
    "right and left arrows next and previous order, v view or status line.\n"
    "The view needs 40 columns and 8 lines; when the output is not a terminal,\n"
    "the status line is shown.\n";
constexpr ToolUsage usage{toolName, usageLine, helpText, UsageTold::withHelp};
constexpr int exitSuccess = 0;
constexpr int exitFailure = 1;  // a file did not load, or there is no sound
constexpr int exitMixerUnavailable = 3;  // SONGBOX_MIXER names a kernel this CPU cannot run

// Keys and the end of a song are looked at this often: a key takes effect
// without waiting for the next status line.
constexpr auto pollInterval = std::chrono::milliseconds(10);

constexpr uint8_t escapeKey = 27;
// How far into a song a seek looks for an order, in seconds of the song.
constexpr int64_t seekCapSeconds = 30 * 60;
constexpr int64_t millisecondsPerSecond = 1000;

struct Options {
    bool loop = false;
    bool repeatSong = false;
    int32_t rate = defaultMixRate;
    bool view = true;  // on a terminal
    std::vector<const char*> files;
};

enum class Command { none, quit, next, previous, pause, nextOrder, previousOrder, toggleView };

Command commandFor(uint8_t key) {
    switch (key) {
        case escapeKey:
        case 'q': return Command::quit;
        case 'n': return Command::next;
        case 'p': return Command::previous;
        case ' ': return Command::pause;
        case consoleKeyRight: return Command::nextOrder;
        case consoleKeyLeft: return Command::previousOrder;
        case 'v': return Command::toggleView;
        default: return Command::none;
    }
}

// How the playing of one song ended.
enum class Outcome { ended, quit, next, previous, noSound };

DeviceNewsTold deviceTold{};

// ---- playing ---------------------------------------------------------------

// Moves playback to the start of the order step away from the one being
// heard: the first time the song plays it, or the next one it plays in that
// direction; back to the start of the song when there is none. The device
// plays on and the ring is refilled from the new place; a device lost
// meanwhile is opened afresh there. False when the sound did not start again.
bool seekOrder(Engine* engine, int step, bool paused) {
    Song* song = engine->sequencer.song;
    const int current = getOrder(engine);
    const int64_t capFrames = seekCapSeconds * engine->sequencer.mixer.mixRate;
    const int64_t here = static_cast<int64_t>(getTimeMs(engine)) * engine->sequencer.mixer.mixRate / millisecondsPerSecond;
    for (int order = current + step; order >= 0 && order < song->songLength; order += step) {
        switch (playSeekToRow(engine, order, 0, capFrames, here)) {
            case PlaySeekOutcome::done: return true;
            case PlaySeekOutcome::unreached: continue;
            case PlaySeekOutcome::noDevice: break;
        }
        break;
    }
    if (playSeek(engine, 0) == PlaySeekOutcome::done) return true;
    // No device plays: start afresh, at the order when the song reaches it.
    bool started = false;
    bool failed = false;
    for (int order = current + step; !started && !failed && order >= 0 && order < song->songLength; order += step) {
        started = playStartAtRow(engine, song, order, 0, capFrames);
        failed = !started && playStartFailureKind(engine) != PlayStartFailure::unreached;
    }
    if (!started && !failed) started = playStart(engine, song);
    if (!started) return false;
    if (paused) playPause(engine, true);
    return true;
}

// Keys waiting, taken in order until one changes the song or the sound fails.
Command takeKeys(Engine* engine, PlayDisplay* display, bool* paused, bool* soundFailed) {
    uint8_t key = 0;
    while (consolePollKey(&key)) {
        Command command = commandFor(key);
        if (command == Command::toggleView) {
            displayToggleView(display);
        } else if (command == Command::pause) {
            if (playPause(engine, !*paused)) *paused = !*paused;
        } else if (command == Command::nextOrder || command == Command::previousOrder) {
            if (!seekOrder(engine, command == Command::nextOrder ? 1 : -1, *paused)) {
                *soundFailed = true;
                return Command::none;
            }
        } else if (command != Command::none) {
            return command;
        }
    }
    return Command::none;
}

Outcome playSong(Engine* engine, PlayDisplay* display, Song* song, ListPlace place, bool toTheEnd) {
    song->passesToPlay = toTheEnd ? 0 : 1;
    if (!playStart(engine, song)) {
        displayEnd(display);
        std::fprintf(stderr, "%s: no sound: %s\n", toolName, playStartFailure(engine));
        return Outcome::noSound;
    }
    bool paused = false;
    display->nextLook = {};  // the song's first status line or frame at once
    for (;;) {
        bool soundFailed = false;
        Command command = takeKeys(engine, display, &paused, &soundFailed);
        if (soundFailed) {
            displayEnd(display);
            std::fprintf(stderr, "%s: no sound: %s\n", toolName, playStartFailure(engine));
            return Outcome::noSound;
        }
        if (command == Command::quit || stopSignalReceived() != 0) return Outcome::quit;
        if (command == Command::next) return Outcome::next;
        if (command == Command::previous) return Outcome::previous;
        // Told on the shell's screen: the view gives way, and comes back at the next frame.
        if (display->viewShown && deviceNewsWaiting(engine, &deviceTold)) displayEnd(display);
        deviceNewsTell(toolName, engine, &deviceTold);
        if (getEnded(engine)) return Outcome::ended;
        displayUpdate(display, engine, *song, place, paused);
        std::this_thread::sleep_for(pollInterval);
    }
}

// Null, with the problem told on stderr, when the file does not load.
Song* loadSong(PlayDisplay* display, const char* path) {
    std::string reason;
    Song* song = songLoadFileExplained(path, &reason);
    if (song) return song;
    displayEnd(display);
    const std::string shownPath = safeText(reinterpret_cast<const uint8_t*>(path), std::strlen(path));
    std::fprintf(stderr, "%s: '%s': %s\n", toolName, shownPath.c_str(), reason.c_str());
    return nullptr;
}

// Plays the list; false when a file did not load or there was no sound.
bool playAll(Engine* engine, PlayDisplay* display, const Options& options) {
    const auto count = static_cast<int32_t>(options.files.size());
    PlayList list = playListMake(count, options.loop);
    // A single song that loops plays on without a break, as the song itself loops.
    const bool songsEnd = !options.repeatSong && !(options.loop && count == 1);
    bool allLoaded = true;
    bool backwards = false;
    for (;;) {
        const char* path = options.files[static_cast<size_t>(list.current)];
        Song* song = loadSong(display, path);
        if (!song) {
            allLoaded = false;
            if (!playListSkipFailed(&list, backwards)) return false;
            continue;
        }
        displayPrintLine(display, songTitleLine(list.current + 1, count, path));
        Outcome outcome = playSong(engine, display, song, ListPlace{list.current + 1, count}, !songsEnd);
        songFree(engine, song);
        backwards = outcome == Outcome::previous;
        if (outcome == Outcome::noSound) return false;
        if (outcome == Outcome::quit) break;
        if (outcome == Outcome::previous) {
            playListPrevious(&list);
        } else if (!playListNext(&list)) {
            break;
        }
    }
    displayEnd(display);
    return allLoaded;
}

// ---- arguments -------------------------------------------------------------

// argumentsUsable, or the exit status with the help, the version or the
// problem told.
int parseArguments(int argc, char** argv, Options* options) {
    const ToolOption toolOptions[] = {
        {"--loop", false,
         [&](const char*) {
             options->loop = true;
             return std::string();
         }},
        {"--repeat-song", false,
         [&](const char*) {
             options->repeatSong = true;
             return std::string();
         }},
        {"--view", false,
         [&](const char*) {
             options->view = true;
             return std::string();
         }},
        {"--no-view", false,
         [&](const char*) {
             options->view = false;
             return std::string();
         }},
        {"--rate", true,
         [&](const char* value) {
             return parseWholeNumber(value, minMixRate, maxMixRate, &options->rate)
                        ? std::string()
                        : std::string("--rate takes frames per second from 8000 to 192000, not ") + value;
         }},
    };
    const auto takeFile = [&](const char* path) {
        options->files.push_back(path);
        return std::string();
    };
    if (int status = argumentsRead(argc, argv, usage, toolOptions, takeFile); status != argumentsUsable) return status;
    if (options->files.empty()) return argumentsFail(usage, "no module given");
    return argumentsUsable;
}

}  // namespace

int songboxPlayMain(int argc, char** argv) {
    Options options;
    if (int status = parseArguments(argc, argv, &options); status != argumentsUsable) return status;
    if (MixKernelMessage message{}; !mixKernelSelectFromEnvironment(&message)) {
        std::fprintf(stderr, "%s: %s\n", toolName, message.text);
        return exitMixerUnavailable;
    }
    // The one engine, on which the songs of the list play in turn.
    static constinit Engine engine{};
    engineInit(&engine);
    mixRateSet(&engine.sequencer.mixer, options.rate);
    stopSignalsInstall();
    consoleOpen();
    PlayDisplay display;
    displayOpen(&display, options.view);
    // The view's level bars read each channel's record; kept only where a view can be shown.
    if (display.viewPossible) channelRecordsKeep(&engine.channelRecords);
    bool succeeded = playAll(&engine, &display, options);
    consoleClose();
    deviceNewsTellDropouts(toolName, &engine);
    if (int signal = stopSignalReceived(); signal != 0) stopSignalRaiseAgain(signal);
    return succeeded ? exitSuccess : exitFailure;
}
