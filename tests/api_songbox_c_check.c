/* The public header as a C program sees it: it compiles as C, and its calls link. */
#include <songbox/songbox.h>

int songboxHeaderCompilesAsC(void) {
    songbox_song* song = 0;
    songbox_stream stream = {0, 0, 0};
    if (songbox_load_stream(&stream, 0, &song) != SONGBOX_ERROR_ARGUMENT) return -1;
    songbox_free(song);
    if (songbox_status_text(SONGBOX_ERROR_LIMIT) == 0) return -1;
    return SONGBOX_SAMPLE_RATE;
}
