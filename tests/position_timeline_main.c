/* songbox_position_timeline MODULE.xm REPEAT_COUNT BLOCK_FRAMES: what the C
 * API reports of a song as it renders, for the tests that hold another
 * binding of the library against it. Renders the module from its start
 * with the repeat count given, BLOCK_FRAMES frames a call at 44100 frames
 * per second, until a call gives no frame, and prints one JSON object:
 * {"durationMs": D, "timeline": [[timeMs, order, row, speed, tempo, loops], ...]},
 * one entry after each call that rendered frames. Exit status 0, 1 when the
 * module does not load or a call fails, 2 for unusable arguments. */
#include <songbox/songbox.h>

#include <stdio.h>
#include <stdlib.h>

enum { usage_status = 2, failure_status = 1, block_frames_max = 1 << 20 };

static int fail(const char* what, int status) {
    fprintf(stderr, "songbox_position_timeline: %s: %s\n", what, songbox_status_text(status));
    return failure_status;
}

int main(int argc, char** argv) {
    if (argc != 4) {
        fputs("usage: songbox_position_timeline MODULE.xm REPEAT_COUNT BLOCK_FRAMES\n", stderr);
        return usage_status;
    }
    const long repeat_count = strtol(argv[2], NULL, 10);
    const long block_frames = strtol(argv[3], NULL, 10);
    if (block_frames < 1 || block_frames > block_frames_max) {
        fputs("songbox_position_timeline: BLOCK_FRAMES is 1..1048576\n", stderr);
        return usage_status;
    }
    songbox_song* song = NULL;
    int status = songbox_load_file(argv[1], &song);
    if (status != SONGBOX_OK) return fail("load", status);
    int16_t* block = malloc((size_t)block_frames * SONGBOX_CHANNELS * sizeof *block);
    if (!block) return fail("block", SONGBOX_ERROR_MEMORY);
    if ((status = songbox_set_repeat_count(song, (int32_t)repeat_count)) != SONGBOX_OK) return fail("repeat count", status);
    if ((status = songbox_render_start(song)) != SONGBOX_OK) return fail("start", status);

    printf("{\"durationMs\": %ld, \"timeline\": [", (long)songbox_duration_ms(song));
    const char* separator = "";
    int32_t rendered;
    while ((rendered = songbox_render(song, block, (int32_t)block_frames)) > 0) {
        printf("%s[%ld, %d, %d, %d, %d, %d]", separator, (long)songbox_time_ms(song), songbox_order(song),
               songbox_row(song), songbox_speed(song), songbox_tempo(song), songbox_loop_count(song));
        separator = ", ";
    }
    printf("]}\n");
    free(block);
    songbox_free(song);
    return rendered < 0 ? fail("render", rendered) : 0;
}
