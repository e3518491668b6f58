// game_music FILE.xm [--once] [--seconds S] [--seek-at S:ORDER]...
//
// Plays a module the way a game plays its music with SDL2: SDL's audio
// thread pulls the song through songbox_render at the rate the sound device
// runs at, while the main loop shows where the song is (what a game syncs
// its visuals to) and moves it to another order when asked.
//
// In its window, when there is a display: the right arrow goes to the next
// order, the left arrow to the previous one, ESC or q quits. --seek-at S:ORDER
// makes the same move by script: S seconds after the sound starts, to ORDER.
// It ends on ESC, q, closing the window or Ctrl-C; after S seconds with
// --seconds S; at the end of the song with --once (otherwise the song loops).
// Exit status: 0 played, 1 the module does not load, 2 wrong arguments,
// 3 no sound device.
#include <songbox/songbox.h>

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr const char* usageLine = "usage: game_music FILE.xm [--once] [--seconds S] [--seek-at S:ORDER]...";
constexpr int exitLoadFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitNoDevice = 3;

constexpr int fallbackRate = 48000;          // frames per second; what most devices run at
constexpr int bytesPerFrame = SONGBOX_CHANNELS * static_cast<int>(sizeof(int16_t));
constexpr Uint32 loopPauseMs = 10;           // between two turns of the main loop
constexpr Uint64 statusPeriodMs = 250;       // between two updates of the position shown
// After the song's last frame has been rendered: longer than SDL and the
// device hold in their buffers, so that the last notes are heard.
constexpr Uint32 drainMs = 500;
constexpr int ordersTriedPerKey = 4;         // an arrow skips at most 3 orders the song never plays
constexpr double longestSeconds = 24 * 60 * 60;  // for a time given: a day; longer is a mistake
constexpr int windowWidth = 320;             // pixels; the window only takes the keys
constexpr int windowHeight = 80;

struct ScriptedSeek {
    Uint64 atMs;  // after the sound starts
    int order;
};

struct Options {
    const char* path = nullptr;
    bool once = false;
    Uint64 stopAtMs = 0;  // after the sound starts; 0: until quit
    std::vector<ScriptedSeek> seeks;  // by time
};

bool parseSeconds(const char* text, Uint64* ms) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != '\0' || seconds <= 0 || seconds > longestSeconds) return false;
    *ms = static_cast<Uint64>(seconds * 1000);
    return *ms > 0;
}

// "S:ORDER", e.g. "1.5:4".
bool parseSeek(const char* text, ScriptedSeek* seek) {
    char* end = nullptr;
    const double seconds = std::strtod(text, &end);
    if (end == text || *end != ':' || seconds < 0 || seconds > longestSeconds) return false;
    const char* orderText = end + 1;
    const long order = std::strtol(orderText, &end, 10);
    if (end == orderText || *end != '\0' || order < 0 || order > 255) return false;
    *seek = {static_cast<Uint64>(seconds * 1000), static_cast<int>(order)};
    return true;
}

bool parseOptions(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--once") == 0) {
            options->once = true;
        } else if (std::strcmp(argv[i], "--seconds") == 0 && hasValue) {
            if (!parseSeconds(argv[++i], &options->stopAtMs)) return false;
        } else if (std::strcmp(argv[i], "--seek-at") == 0 && hasValue) {
            ScriptedSeek seek{};
            if (!parseSeek(argv[++i], &seek)) return false;
            options->seeks.push_back(seek);
        } else if (argv[i][0] != '-' && !options->path) {
            options->path = argv[i];
        } else {
            return false;
        }
    }
    std::stable_sort(options->seeks.begin(), options->seeks.end(),
                     [](const ScriptedSeek& a, const ScriptedSeek& b) { return a.atMs < b.atMs; });
    return options->path != nullptr;
}

// SDL's audio thread calls this whenever the device needs sound. songbox_render
// takes no lock and does not allocate, as a callback must not. A song that
// ends gives fewer frames at its end: silence fills the rest.
void SDLCALL fillAudio(void* user, Uint8* stream, int bytes) {
    auto* song = static_cast<songbox_song*>(user);
    auto* pcm = reinterpret_cast<int16_t*>(stream);
    const int32_t frames = bytes / bytesPerFrame;
    const int32_t rendered = std::max<int32_t>(songbox_render(song, pcm, frames), 0);
    std::memset(pcm + rendered * SONGBOX_CHANNELS, 0, static_cast<size_t>(frames - rendered) * bytesPerFrame);
}

// The rate to ask SDL for: the default device's own where SDL can tell it
// (its PulseAudio and PipeWire drivers can, its ALSA driver cannot), so that
// no one resamples the song on its way to the speakers.
int preferredRate() {
    SDL_AudioSpec deviceFormat;
    char* name = nullptr;
    if (SDL_GetDefaultAudioInfo(&name, &deviceFormat, 0) != 0) return fallbackRate;
    SDL_free(name);
    return deviceFormat.freq >= SONGBOX_RATE_MIN && deviceFormat.freq <= SONGBOX_RATE_MAX ? deviceFormat.freq : fallbackRate;
}

// Opens the default device, paused, for the song: 16-bit stereo at the rate
// the device gives (SDL_AUDIO_ALLOW_FREQUENCY_CHANGE), which the song then
// renders at. 0 when there is none.
SDL_AudioDeviceID openAudio(songbox_song* song, SDL_AudioSpec* obtained) {
    SDL_AudioSpec desired{};
    desired.freq = preferredRate();
    desired.format = AUDIO_S16SYS;
    desired.channels = SONGBOX_CHANNELS;
    desired.callback = fillAudio;
    desired.userdata = song;
    return SDL_OpenAudioDevice(nullptr, 0, &desired, obtained, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
}

// A seek changes the song, so it must not overlap the callback's
// songbox_render: locking the device holds the callback off meanwhile.
int seek(SDL_AudioDeviceID device, songbox_song* song, int order) {
    SDL_LockAudioDevice(device);
    const int status = songbox_seek(song, order, 0);
    SDL_UnlockAudioDevice(device);
    return status;
}

// To the first row of the next order the song plays in the direction step
// (+1 or -1), skipping a few it never reaches; nowhere when there is none.
// Looking for an order the song never plays runs through the whole song
// (tens of milliseconds for a long one), hence the few tries.
void seekOrder(SDL_AudioDeviceID device, songbox_song* song, int step) {
    const int from = songbox_order(song);
    for (int tries = 1; tries <= ordersTriedPerKey; ++tries) {
        // SONGBOX_ERROR_ARGUMENT past 0..255 ends it as well as success does.
        if (seek(device, song, from + tries * step) != SONGBOX_ERROR_UNREACHED) return;
    }
}

// A window to take the keys. Without a display the music plays on, steered
// by the options alone.
SDL_Window* openWindow() {
    SDL_Window* window = nullptr;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0)
        window = SDL_CreateWindow("game_music", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, windowWidth,
                                  windowHeight, 0);
    if (!window) std::fprintf(stderr, "game_music: no window, so no keys: %s\n", SDL_GetError());
    return window;
}

// False when the event asks to quit.
bool handleEvent(const SDL_Event& event, SDL_AudioDeviceID device, songbox_song* song) {
    if (event.type == SDL_QUIT) return false;  // the window closed, or Ctrl-C
    if (event.type != SDL_KEYDOWN) return true;
    switch (event.key.keysym.sym) {
        case SDLK_ESCAPE:
        case SDLK_q: return false;
        case SDLK_RIGHT: seekOrder(device, song, +1); break;
        case SDLK_LEFT: seekOrder(device, song, -1); break;
        default: break;
    }
    return true;
}

// The position is that of the last frame the callback rendered, ahead of the
// speakers by what SDL and the device hold in their buffers (a few tens of
// milliseconds); a game that needs the beat exact subtracts that.
void showPosition(songbox_song* song, SDL_Window* window) {
    char text[64];
    std::snprintf(text, sizeof text, "order %3d  row %3d  %7.2f s", songbox_order(song), songbox_row(song),
                  songbox_time_ms(song) / 1000.0);
    std::printf("\r%s", text);
    std::fflush(stdout);
    if (!window) return;
    SDL_SetWindowTitle(window, text);
    // Nothing to draw but a clear window; a game would draw its frame here.
    if (SDL_Surface* surface = SDL_GetWindowSurface(window)) {
        SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
        SDL_UpdateWindowSurface(window);
    }
}

// The main loop: events, scripted seeks, the position, the end.
void play(const Options& options, SDL_AudioDeviceID device, songbox_song* song, SDL_Window* window) {
    const Uint64 startMs = SDL_GetTicks64();
    Uint64 nextStatusMs = 0;
    size_t nextSeek = 0;
    for (bool running = true; running;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) running = running && handleEvent(event, device, song);

        const Uint64 elapsedMs = SDL_GetTicks64() - startMs;
        for (; nextSeek < options.seeks.size() && options.seeks[nextSeek].atMs <= elapsedMs; ++nextSeek) {
            const int status = seek(device, song, options.seeks[nextSeek].order);
            if (status != SONGBOX_OK)
                std::fprintf(stderr, "\ngame_music: order %d: %s\n", options.seeks[nextSeek].order,
                             songbox_status_text(status));
        }
        if (elapsedMs >= nextStatusMs) {
            showPosition(song, window);
            nextStatusMs = elapsedMs + statusPeriodMs;
        }
        if (options.stopAtMs > 0 && elapsedMs >= options.stopAtMs) running = false;
        if (songbox_ended(song)) {
            SDL_Delay(drainMs);
            running = false;
        }
        SDL_Delay(loopPauseMs);
    }
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parseOptions(argc, argv, &options)) {
        std::fprintf(stderr, "%s\n", usageLine);
        return exitUsage;
    }

    songbox_song* song = nullptr;
    if (int status = songbox_load_file(options.path, &song); status != SONGBOX_OK) {
        const char* why = status == SONGBOX_ERROR_OPEN ? std::strerror(errno) : songbox_status_text(status);
        std::fprintf(stderr, "game_music: %s: %s\n", options.path, why);
        return exitLoadFailed;
    }
    // The events subsystem turns Ctrl-C into SDL_QUIT, with or without a window.
    if (SDL_Init(SDL_INIT_AUDIO | SDL_INIT_EVENTS) != 0) {
        std::fprintf(stderr, "game_music: no sound: %s\n", SDL_GetError());
        songbox_free(song);
        return exitNoDevice;
    }
    SDL_AudioSpec obtained{};
    const SDL_AudioDeviceID device = openAudio(song, &obtained);
    if (device == 0) {
        std::fprintf(stderr, "game_music: no sound device: %s\n", SDL_GetError());
        songbox_free(song);
        SDL_Quit();
        return exitNoDevice;
    }
    if (options.once) songbox_set_repeat_count(song, 0);
    // The device is paused, so the callback does not run yet: the start does not overlap it.
    if (int status = songbox_render_start_rate(song, obtained.freq); status != SONGBOX_OK) {
        std::fprintf(stderr, "game_music: cannot render at %d Hz: %s\n", obtained.freq, songbox_status_text(status));
        SDL_CloseAudioDevice(device);
        songbox_free(song);
        SDL_Quit();
        return exitNoDevice;
    }
    std::fprintf(stderr, "game_music: %s at %d Hz, %d frames per callback\n", SDL_GetCurrentAudioDriver(),
                 obtained.freq, obtained.samples);

    SDL_Window* window = openWindow();
    SDL_PauseAudioDevice(device, 0);
    play(options, device, song, window);

    SDL_CloseAudioDevice(device);  // stops the callback before the song goes
    songbox_free(song);
    if (window) SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
