// play_module FILE.xm [SECONDS]: plays a module on the default sound device
// for SECONDS (10 unless given), showing where the song is twice a second.
// Exit status: 0 played, 1 the module does not load, 2 wrong arguments,
// 3 no sound device.
#include <songbox/songbox.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: play_module FILE.xm [SECONDS]\n");
        return 2;
    }
    const double seconds = argc == 3 ? std::atof(argv[2]) : 10.0;

    songbox_song* song = nullptr;
    if (int status = songbox_load_file(argv[1], &song); status != SONGBOX_OK) {
        const char* why = status == SONGBOX_ERROR_OPEN ? std::strerror(errno) : songbox_status_text(status);
        std::fprintf(stderr, "play_module: %s: %s\n", argv[1], why);
        return 1;
    }
    if (int status = songbox_play(song); status != SONGBOX_OK) {
        std::fprintf(stderr, "play_module: cannot play: %s\n", songbox_status_text(status));
        songbox_free(song);
        return 3;
    }

    // The library plays on its own thread; this one only watches.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        std::printf("\rorder %3d  row %3d  %7.2f s", songbox_order(song), songbox_row(song),
                    songbox_time_ms(song) / 1000.0);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("\n");
    songbox_free(song);  // stops playback first
    return 0;
}
