/* A game's music with songbox: the level's music loops on the sound device,
 * a jingle is started over it (a second song on the device at once), the
 * music is ducked under the jingle and brought back after it, and at the end
 * of the level it fades out. Everything audible is done with the library's
 * volume, so no change clicks; the songs play with a latency of 50 ms, so a
 * change is heard at once.
 *
 *   cc -o game game.c $(pkg-config --cflags --libs songbox)
 *   ./game MUSIC.xm JINGLE.xm
 *
 * Exit status: 0, 1 when a song does not load, 3 when no sound device opens. */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 199309L /* nanosleep, also under -std=c99 */
#endif

#include <songbox/songbox.h>

#include <stdio.h>

#ifdef _WIN32
#include <windows.h>
static void sleep_ms(int ms) { Sleep((DWORD)ms); }
#else
#include <time.h>
static void sleep_ms(int ms) {
    struct timespec wait = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&wait, NULL);
}
#endif

enum {
    LATENCY_MS = 50,       /* how soon a change is heard */
    FRAME_MS = 10,         /* the game's frame, as far as the music cares */
    LEVEL_MS = 2000,       /* music alone before the jingle, and after it */
    JINGLE_MAX_MS = 4000,  /* a jingle longer than this is faded out here */
    DUCK_MS = 150,         /* fades of the music under the jingle */
    FADE_OUT_MS = 1500,    /* the music's fade at the end of the level */
    EXIT_LOAD_FAILED = 1,
    EXIT_NO_DEVICE = 3
};

static const double ducked_volume = 0.3; /* the music under the jingle */

/* Slides a song's volume from one level to another over ms, a game frame at a time. */
static void fade(songbox_song* song, double from, double to, int ms) {
    for (int t = 0; t <= ms; t += FRAME_MS) {
        songbox_set_volume(song, from + (to - from) * t / ms);
        sleep_ms(FRAME_MS);
    }
    songbox_set_volume(song, to);
}

static songbox_song* load(const char* path) {
    songbox_song* song = NULL;
    int status = songbox_load_file(path, &song);
    if (status != SONGBOX_OK) fprintf(stderr, "game: %s: %s\n", path, songbox_status_text(status));
    return song;
}

static int play(songbox_song* song) {
    int status = songbox_play_latency(song, SONGBOX_SAMPLE_RATE, LATENCY_MS);
    if (status != SONGBOX_OK) fprintf(stderr, "game: %s\n", songbox_status_text(status));
    return status == SONGBOX_OK;
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: game MUSIC.xm JINGLE.xm\n");
        return EXIT_LOAD_FAILED;
    }
    songbox_song* music = load(argv[1]);
    songbox_song* jingle = load(argv[2]);
    int result = EXIT_LOAD_FAILED;
    if (music && jingle) {
        result = EXIT_NO_DEVICE;
        songbox_set_repeat_count(jingle, 0); /* once, then it ends */
        if (play(music)) {                   /* the music loops for ever, the default */
            printf("music\n");
            sleep_ms(LEVEL_MS);
            if (play(jingle)) {
                printf("jingle\n");
                fade(music, 1.0, ducked_volume, DUCK_MS);
                int waited = DUCK_MS;
                while (!songbox_ended(jingle) && waited < JINGLE_MAX_MS) {
                    sleep_ms(FRAME_MS);
                    waited += FRAME_MS;
                }
                if (!songbox_ended(jingle)) fade(jingle, 1.0, 0.0, DUCK_MS);
                songbox_stop(jingle);
                fade(music, ducked_volume, 1.0, DUCK_MS);
                sleep_ms(LEVEL_MS);
                printf("fade out\n");
                fade(music, 1.0, 0.0, FADE_OUT_MS);
                sleep_ms(LATENCY_MS); /* the last of the fade is heard */
                result = 0;
            }
            songbox_stop(music);
        }
    }
    songbox_free(jingle);
    songbox_free(music);
    return result;
}
