/* render_raw FILE.xm OUT.raw SECONDS: a C program of the installed library.
 * Renders the module at 44100 Hz, 1024 frames a call, and writes the frames
 * as they come, 16-bit stereo, to OUT.raw. The linking tests build it every
 * way a C program links the library and compare what it writes with
 * songbox-render's frames.
 * Exit status: 0 written, 1 a failure (told on stderr), 2 wrong arguments. */
#include <songbox/songbox.h>

#include <stdio.h>
#include <stdlib.h>

enum { CALL_FRAMES = 1024 }; /* frames asked for by each songbox_render */

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: render_raw FILE.xm OUT.raw SECONDS\n");
        return 2;
    }
    songbox_song* song = NULL;
    int status = songbox_load_file(argv[1], &song);
    if (status != SONGBOX_OK) {
        fprintf(stderr, "render_raw: %s: %s\n", argv[1], songbox_status_text(status));
        return 1;
    }
    FILE* out = fopen(argv[2], "wb");
    if (out == NULL || songbox_render_start(song) != SONGBOX_OK) {
        fprintf(stderr, "render_raw: cannot write %s or start the render\n", argv[2]);
        songbox_free(song);
        return 1;
    }
    static int16_t pcm[CALL_FRAMES * SONGBOX_CHANNELS];
    long left = atol(argv[3]) * SONGBOX_SAMPLE_RATE;
    while (left > 0) {
        int32_t asked = left < CALL_FRAMES ? (int32_t)left : CALL_FRAMES;
        int32_t frames = songbox_render(song, pcm, asked);
        if (frames <= 0)
            break;
        fwrite(pcm, sizeof pcm[0] * SONGBOX_CHANNELS, (size_t)frames, out);
        left -= frames;
    }
    songbox_free(song);
    return fclose(out) == 0 ? 0 : 1;
}
