// songbox: plays the song linked into the executable until ESC is pressed,
// showing the order, row and time of the audio being heard.
//
// When no audio device opens, one line on stderr says why and the player
// goes on as it would with a device: banner, status lines, ESC. A device
// lost while it plays is told on stderr, and so is its return (the output
// opens it again by itself); the status line holds meanwhile. At the end one
// line tells how often the device ran dry, if it did.
//
// Exit status: 0 after ESC, 1 when the song does not load; after SIGINT,
// SIGTERM or SIGHUP the player shuts down as after ESC and then dies of that
// signal, so that a calling shell sees the interruption. SONGBOX_MIXER may
// force a mixing kernel (scalar, sse2, avx2, avx512); naming one this CPU
// cannot run ends the player at once with status 3 and one line on stderr.
#include <cstdint>
#include <cstdio>

#include "app/device_news.h"
#include "app/resource_stream.h"
#include "app/status_line.h"
#include "engine/engine.h"
#include "mixer/mix_kernel.h"
#include "module/loader.h"
#include "module/song_free.h"
#include "module/stream.h"
#include "output/play.h"
#include "platform/console.h"
#include "platform/stop_signals.h"
#include "platform/thread.h"

namespace {

constexpr const char* programName = "songbox";
constexpr uint32_t statusIntervalMilliseconds = 300;
constexpr uint8_t escapeKey = 27;
constexpr int exitSuccess = 0;
constexpr int exitLoadFailed = 1;
constexpr int exitMixerUnavailable = 3;  // SONGBOX_MIXER names a kernel this CPU cannot run

constexpr const char* bannerLines[] = {
    "Press any ESC to quit\n",
    "=========================================================================\n",
    "Playing Tralvenmoor by Wexa/Qarvo- \n",
    "composed for 32kb-exe music compo, Orvakon\n",
};

void printBanner() {
    for (const char* line : bannerLines) std::fputs(line, stdout);
}

void printStatusLine(const Engine* engine) {
    int order = getOrder(engine);
    int row = getRow(engine);
    int32_t timeMs = getTimeMs(engine);
    std::fputs(formatStatusLine(order, row, timeMs).text, stdout);
    std::fflush(stdout);
}

// A key or a stop signal noticed at the start of a pass ends the loop after
// that pass: one more status line and one more pause.
void pollUntilEscape(const Engine* engine) {
    uint8_t lastKey = 0;
    DeviceNewsTold told{};
    for (;;) {
        deviceNewsTell(programName, engine, &told);
        uint8_t key = 0;
        if (consolePollKey(&key)) lastKey = key;
        bool stopRequested = stopSignalReceived() != 0;
        printStatusLine(engine);
        sleepMilliseconds(statusIntervalMilliseconds);
        if (lastKey == escapeKey || stopRequested) return;
    }
}

// The last status line stays on screen; whatever comes next starts on a line of its own.
void endStatusLine() {
    std::fputs("\n", stdout);
    std::fflush(stdout);
}

// The start of playback: it refuses without the stream functions the song
// was read through, which the entry registers first; null once it plays,
// else why not.
const char* startPlayback(Engine* engine, Song* song) {
    if (!streamCallbacksRegistered()) return "no stream functions registered";
    return playStart(engine, song) ? nullptr : playStartFailure(engine);
}

// The player's one engine, for as long as the program runs.
Engine* playerEngine() {
    static constinit Engine engine{};
    return &engine;
}

}  // namespace

int main() {
    Engine& engine = *playerEngine();
    engineInit(&engine);
    if (MixKernelMessage message{}; !mixKernelSelectFromEnvironment(&message)) {
        std::fprintf(stderr, "songbox: %s\n", message.text);
        return exitMixerUnavailable;
    }
    stopSignalsInstall();
    resourceStreamRegister();
    Song* song = songLoad(embeddedSongName, nullptr);
    if (song == nullptr) {
        std::printf("Error loading song\n");
        return exitLoadFailed;
    }
    if (const char* why = startPlayback(&engine, song)) std::fprintf(stderr, "songbox: no sound: %s\n", why);
    printBanner();

    consoleOpen();
    pollUntilEscape(&engine);
    endStatusLine();
    songFree(&engine, song);
    consoleClose();
    deviceNewsTellDropouts(programName, &engine);

    if (int signal = stopSignalReceived(); signal != 0) stopSignalRaiseAgain(signal);
    return exitSuccess;
}
