/* The public header as a C program sees it: it compiles as C, and its calls link. */
#include <songbox/songbox.h>

/* Returns -1 at the first check that fails and the header's sample rate when all hold; the C++
   test compares the result with that rate. The song pointer starts null and no load here succeeds,
   so the calls below take their path for a missing song. */
int songboxHeaderCompilesAsC(void) {
    songbox_song* song = 0;
    songbox_stream stream = {0, 0, 0};
    /* A stream whose three functions are null is refused as an argument error, so nothing is
       loaded. */
    if (songbox_load_stream(&stream, 0, &song) != SONGBOX_ERROR_ARGUMENT) return -1;
    /* Freeing a null song has to be harmless, since a caller may clean up after a failed load. */
    songbox_free(song);
    if (songbox_status_text(SONGBOX_ERROR_LIMIT) == 0) return -1;
    {
        /* The device of no song: an argument error, and nothing filled in. */
        songbox_device_info device;
        /* A marker set beforehand: if it still stands after the refused call, the call wrote
           nothing to the state. */
        device.state = SONGBOX_DEVICE_LOST;
        if (songbox_device(song, &device) != SONGBOX_ERROR_ARGUMENT || device.state != SONGBOX_DEVICE_LOST) return -1;
    }
    {
        /* The song-data calls on no song: each says so. */
        songbox_cell cell;
        songbox_sample_info info;
        songbox_channel_state state;
        /* The text calls give an empty string for a null song and not a null pointer, so the first
           character can be read directly. */
        if (songbox_name(song)[0] != 0 || songbox_tracker_name(song)[0] != 0) return -1;
        if (songbox_channel_count(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_default_speed(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_default_bpm(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_linear_frequencies(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_song_length(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_restart_position(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_order_pattern(song, 0) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_pattern_count(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_pattern_rows(song, 0) != SONGBOX_ERROR_ARGUMENT) return -1;
        /* Unlike the device call, this one has to clear its output when it refuses: cell gets no
           value here, so the note compared with 0 must come from the call. The same holds for
           info.loop and state.level below. */
        if (songbox_pattern_cell(song, 0, 0, 0, &cell) != SONGBOX_ERROR_ARGUMENT || cell.note != 0) return -1;
        if (songbox_instrument_count(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_instrument_name(song, 1)[0] != 0) return -1;
        if (songbox_sample_count(song, 1) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_sample_name(song, 1, 0)[0] != 0) return -1;
        if (songbox_instrument_sample(song, 1, 0, &info) != SONGBOX_ERROR_ARGUMENT || info.loop != SONGBOX_LOOP_NONE)
            return -1;
        if (songbox_channel_now(song, 0, &state) != SONGBOX_ERROR_ARGUMENT || state.level != 0) return -1;
        /* Pins the numeric values, which C callers may have compiled in. */
        if (SONGBOX_NOTE_KEY_OFF != 97 || SONGBOX_LOOP_PING_PONG != 2) return -1;
    }
    {
        /* The controls and the playing state of no song. */
        if (songbox_duration_ms(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_speed(song) != SONGBOX_ERROR_ARGUMENT || songbox_tempo(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_loop_count(song) != SONGBOX_ERROR_ARGUMENT) return -1;
        if (songbox_pause(song, 1) != SONGBOX_ERROR_ARGUMENT) return -1;
        /* The fallback text is "unknown status", so a first letter u would mean that this status
           has no text of its own. */
        if (songbox_status_text(SONGBOX_ERROR_NOT_PLAYING)[0] == 'u') return -1;
    }
    /* The channel controls of no song. */
    if (songbox_set_channel_mute(song, 0, 1) != SONGBOX_ERROR_ARGUMENT) return -1;
    if (songbox_set_channel_volume(song, 0, 0.5) != SONGBOX_ERROR_ARGUMENT) return -1;
    if (songbox_channel_muted(song, 0) != SONGBOX_ERROR_ARGUMENT) return -1;
    if (songbox_channel_volume(song, 0) != SONGBOX_ERROR_ARGUMENT) return -1;
    return SONGBOX_SAMPLE_RATE;
}
