/* songbox: replays XM modules, on the sound device or into buffers of your own.
 *
 *   songbox_song* song = NULL;
 *   if (songbox_load_file("tune.xm", &song) != SONGBOX_OK) { ... }
 *   songbox_play(song);                  // the default ALSA device; the song loops
 *   ... songbox_order(song), songbox_row(song), songbox_time_ms(song) ...
 *   songbox_free(song);                  // stops it first
 *
 * or, to mix into your own buffer (a game's audio callback, a file writer):
 *
 *   songbox_render_start(song);
 *   songbox_render(song, pcm, frames);   // 16-bit stereo frames at 44100 Hz
 *   songbox_stop(song);
 *
 * Both give the same samples, bit for bit. A song starts at its first order
 * and never ends: past the end of its order list it goes on at its restart
 * position, as the songbox player does. songbox_set_repeat_count makes it
 * end; songbox_play_rate and songbox_render_start_rate choose another rate
 * than 44100 frames per second; songbox_seek moves it to an order and row,
 * with the samples that a play from the start gives there.
 *
 * Many songs at once. Each loaded song has a replay engine of its own
 * (channels, voices, ring, device stream): any number may be loaded, render
 * and play at once, each from its own thread, and several playing on the
 * default device, each as a stream of its own, are mixed by the sound
 * server. A song that plays or renders is active. Beside the module itself,
 * a song takes about 32 KB from its load (its engine: 256 voices and 32
 * channels). Rendering through songbox_render adds one block of floats, about
 * 20 ms at 8 bytes a frame: 40 KB in all at 44100 Hz. Playing adds a ring as
 * long as its latency, 12 bytes a frame with a record per block: in all, at
 * 44100 Hz, 44 KB at 20 ms, 61 KB at 50 ms, 78 KB at 100 ms, 297 KB at 500 ms
 * and 1.1 MB at songbox_play's 2 s.
 *
 * Threads. Every call may be made from any thread, with one rule: the calls
 * that change one song (songbox_play, songbox_play_rate,
 * songbox_play_latency, songbox_render_start, songbox_render_start_rate,
 * songbox_render, songbox_render_float, songbox_seek, songbox_seek_ms,
 * songbox_set_repeat_count, songbox_stop, songbox_free) must not overlap one
 * another; make them from one thread, or order them yourself (an audio
 * callback that renders and a main thread that seeks take a lock around
 * each). The volume (songbox_set_volume, songbox_volume) may be set and read
 * from any thread at any time, while the song renders or plays; it needs no
 * lock. Calls on one song never disturb another. The position queries
 * (songbox_order, songbox_row, songbox_time_ms, songbox_ended,
 * songbox_speed, songbox_tempo, songbox_loop_count,
 * songbox_channel_now) may overlap anything but songbox_free of their song,
 * and the song-data calls and the channel calls (mute and volume) anything
 * but the load and free of their song. While a song plays, the engine
 * renders on a thread of its own; songbox_render runs on the caller's
 * thread, takes no lock and does not allocate, so an audio callback may call
 * it. songbox_pause may overlap anything but songbox_free of its song.
 *
 * Linking: the shared library (libsongbox.so.0) needs nothing else:
 * pkg-config --cflags --libs songbox, or find_package(songbox) and
 * songbox::songbox. The static one needs the C++ runtime, threads and ALSA,
 * which pkg-config --static songbox and songbox::songbox_static name.
 * On Windows the static library needs winmm instead of ALSA, and
 * SONGBOX_STATIC defined (songbox/export.h tells why). songbox(3) says more. */
#ifndef SONGBOX_SONGBOX_H
#define SONGBOX_SONGBOX_H

#include <stddef.h>
#include <stdint.h>

#include "songbox/export.h"
#include "songbox/version.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SONGBOX_SAMPLE_RATE 44100 /* frames per second, unless a start chooses another */
#define SONGBOX_RATE_MIN 8000     /* the rates a start may choose, frames per second */
#define SONGBOX_RATE_MAX 192000
#define SONGBOX_CHANNELS 2        /* interleaved, left first */
#define SONGBOX_LATENCY_MIN 20      /* milliseconds: the latencies a play may choose */
#define SONGBOX_LATENCY_MAX 2000
#define SONGBOX_LATENCY_DEFAULT 2000 /* songbox_play's and songbox_play_rate's */
#define SONGBOX_VOLUME_MAX 4.0      /* the loudest songbox_set_volume takes; 1 is the module's own */

/* Results: SONGBOX_OK or one of the errors, all negative. A load that fails
 * says why with one of ARGUMENT, OPEN, FORMAT, LIMIT or MEMORY. */
enum songbox_status {
    SONGBOX_OK = 0,
    SONGBOX_ERROR_ARGUMENT = -1,    /* a null song, path or buffer, or a negative count */
    SONGBOX_ERROR_OPEN = -2,        /* the file cannot be opened or read; errno tells why */
    SONGBOX_ERROR_FORMAT = -3,      /* not an XM module: no signature, or too short to hold one */
    SONGBOX_ERROR_MEMORY = -4,      /* out of memory */
    /* -5 is not used: songs no longer share an engine */
    SONGBOX_ERROR_DEVICE = -6,      /* the sound device does not open */
    SONGBOX_ERROR_NOT_RENDERING = -7, /* songbox_render without songbox_render_start */
    SONGBOX_ERROR_LIMIT = -8,       /* an XM module beyond a limit: more than 32 channels, 256
                                     * patterns, 128 instruments, 16 samples in an instrument,
                                     * 256 rows in a pattern, 2 GiB in all; or no channels */
    SONGBOX_ERROR_NOT_ACTIVE = -9,  /* a seek of a song that is neither playing nor rendering */
    SONGBOX_ERROR_UNREACHED = -10,  /* a seek to a row the song does not play (in its first
                                     * pass and first 30 minutes) */
    SONGBOX_ERROR_NOT_PLAYING = -11 /* songbox_pause of a song that is not playing on the device */
};

/* One line of English for a status, never null; "unknown status" for a value
 * not above. Any thread, at any time: the text is constant. */
SONGBOX_API const char* songbox_status_text(int status);

/* The library's version, "MAJOR.MINOR.PATCH"; SONGBOX_VERSION is the headers'. */
SONGBOX_API const char* songbox_version(void);

typedef struct songbox_song songbox_song;

/* ---- Loading: each reads the whole module before it returns. Any thread;
 * loads may overlap one another and the song that plays. ---- */

SONGBOX_API int songbox_load_file(const char* path, songbox_song** song);
/* The bytes are needed only during the call. */
SONGBOX_API int songbox_load_memory(const void* data, size_t size, songbox_song** song);

enum songbox_seek_origin { SONGBOX_SEEK_SET = 0, SONGBOX_SEEK_CUR = 1, SONGBOX_SEEK_END = 2 };

/* A module read through your own functions, given user on every call. */
typedef struct songbox_stream {
    /* Copies up to size bytes into buffer; returns how many (fewer at the end, 0 past it). */
    int32_t (*read)(void* user, void* buffer, int32_t size);
    /* Moves to offset from origin (enum songbox_seek_origin), clamped to the data. */
    void (*seek)(void* user, int32_t offset, int32_t origin);
    /* The offset of the next byte read. */
    int32_t (*tell)(void* user);
} songbox_stream;

/* A stream that ends early reads as zeros, as the module format's own readers
 * do; SONGBOX_ERROR_FORMAT when it is not an XM module, SONGBOX_ERROR_LIMIT
 * when it is one beyond a limit. */
SONGBOX_API int songbox_load_stream(const songbox_stream* stream, void* user, songbox_song** song);

/* Stops the song if it is active, then releases it. Null does nothing. */
SONGBOX_API void songbox_free(songbox_song* song);

/* ---- Playback on the default ALSA device ---- */

/* Starts the song from its beginning (again, if it plays already); the
 * engine's own thread keeps the device fed until songbox_stop. */
SONGBOX_API int songbox_play(songbox_song* song);

/* The same at rate frames per second, SONGBOX_RATE_MIN..SONGBOX_RATE_MAX
 * (SONGBOX_ERROR_ARGUMENT outside); songbox_play plays at 44100. */
SONGBOX_API int songbox_play_rate(songbox_song* song, int32_t rate);

/* The same with a latency of latency_ms milliseconds (SONGBOX_LATENCY_MIN..
 * SONGBOX_LATENCY_MAX, else SONGBOX_ERROR_ARGUMENT): the length of the ring
 * the engine keeps full ahead of the device, so the longest a change made
 * while the song plays (volume, mute, pause, seek) takes to be heard, and
 * the memory it takes (below). songbox_play_rate plays with
 * SONGBOX_LATENCY_DEFAULT. From 80 ms on, the samples are those of
 * songbox_render bit for bit; below 80 ms the engine renders in shorter
 * blocks (a quarter of the latency), and where a volume ramp crosses the
 * end of one a sample may differ from songbox_render's in its last bit. */
SONGBOX_API int songbox_play_latency(songbox_song* song, int32_t rate, int32_t latency_ms);

/* Ends playback or rendering of the song; nothing when it is not active. */
SONGBOX_API void songbox_stop(songbox_song* song);

/* Holds the song where it plays (paused 1) or plays on from there (0): the
 * device plays nothing meanwhile, and the position queries stand still.
 * SONGBOX_ERROR_NOT_PLAYING when the song is not playing on the device
 * (rendering is paused by not calling songbox_render);
 * SONGBOX_ERROR_DEVICE when the device cannot pause. A seek keeps the
 * pause; songbox_play and songbox_stop end it. */
SONGBOX_API int songbox_pause(songbox_song* song, int paused);

/* ---- Rendering into your own buffer, with no device ---- */

/* Makes the song active and puts it at its beginning, to render at 44100
 * frames per second. */
SONGBOX_API int songbox_render_start(songbox_song* song);

/* The same at rate frames per second, SONGBOX_RATE_MIN..SONGBOX_RATE_MAX
 * (SONGBOX_ERROR_ARGUMENT outside). At any rate the tick lengths, the
 * resampling steps and the volume ramps follow it; 44100 is the default's
 * samples, bit for bit. */
SONGBOX_API int songbox_render_start_rate(songbox_song* song, int32_t rate);

/* Fills frames stereo frames (2 x frames samples) and returns frames, or an
 * error. Any count is fine: the frames follow on from the last call. A song
 * that ends (songbox_set_repeat_count) gives fewer frames at its end, the
 * rest of the buffer untouched, and 0 from then on. */
SONGBOX_API int32_t songbox_render(songbox_song* song, int16_t* buffer, int32_t frames);

/* The same samples divided by 32768, in -1..1. */
SONGBOX_API int32_t songbox_render_float(songbox_song* song, float* buffer, int32_t frames);

/* ---- Volume ----
 * The song's volume, 0..SONGBOX_VOLUME_MAX in steps of 1/65536 (1 is the
 * module's own level; above it loud passages clip), for playing and
 * rendering alike, kept from start to start. Any thread, at any time, also
 * while an audio callback renders. A change slides there over 5 ms, so a
 * fade or a duck makes no click: while rendering, from the next frame
 * songbox_render gives; while playing, from the next block the engine
 * renders, heard within the latency. At 1 the samples are unchanged, bit for
 * bit. SONGBOX_ERROR_ARGUMENT for a null song, or a volume outside the range
 * or not a number. */
SONGBOX_API int songbox_set_volume(songbox_song* song, double volume);
/* The volume last set (1 after loading); 0 for a null song. */
SONGBOX_API double songbox_volume(const songbox_song* song);

/* ---- An end ----
 * A pass through the song ends where it comes back to an order it has
 * already played in that pass: the end of its order list, or a jump
 * backwards. */

/* How many times the song plays again after its first pass: -1 for ever
 * (the default, as the songbox player plays), 0 once, n n more times.
 * SONGBOX_ERROR_ARGUMENT below -1. It applies from the next songbox_play,
 * songbox_render_start or seek of the song on; it is one of the calls that
 * change the song. */
SONGBOX_API int songbox_set_repeat_count(songbox_song* song, int32_t count);

/* 1 once the song has ended: while rendering, when songbox_render has given
 * its last frame; while playing, when the silence after it is being heard.
 * 0 otherwise, and when not active. Any thread, as the position queries. */
SONGBOX_API int songbox_ended(const songbox_song* song);

/* The length of one pass in milliseconds at 44100 frames per second: where
 * a render with a repeat count of 0 ends, in songbox_time_ms's count. Found
 * at load, without playing the song; a pass that goes on past 30 minutes
 * reads as 30 minutes (1800000). SONGBOX_ERROR_ARGUMENT for a null song.
 * Any thread, as the song-data calls. */
SONGBOX_API int32_t songbox_duration_ms(const songbox_song* song);

/* ---- Seeking, while the song plays or renders ----
 * The song is run from its start up to the target without being mixed,
 * with its voices moved as mixing moves them: what follows a seek is what a
 * play or render from the start gives there, bit for bit. A seek costs a
 * small part of rendering up to the target. They are calls that change the
 * song: while rendering, never at the same time as songbox_render. While
 * playing, the device stays open and plays on: the ring is refilled from the
 * start of the block that holds the target (a block is about 20 ms), after
 * what the device has already taken, so the new place is heard within the
 * latency, with no silence. SONGBOX_ERROR_NOT_ACTIVE when the song neither
 * plays nor renders. */

/* To the first frame of row of order, the first time the song plays it:
 * SONGBOX_ERROR_ARGUMENT for an order or row outside 0..255,
 * SONGBOX_ERROR_UNREACHED (the song stays where it was) when the song does
 * not play it in its first pass. */
SONGBOX_API int songbox_seek(songbox_song* song, int order, int row);

/* To the frame at ms milliseconds from the start (SONGBOX_ERROR_ARGUMENT
 * below 0); past the end of a song that ends, to its end. The cost grows
 * with ms. */
SONGBOX_API int songbox_seek_ms(songbox_song* song, int32_t ms);

/* ---- Position ----
 * While playing: what the device is playing (order and row as of the block
 * being heard, time since songbox_play). While rendering: the last frame
 * songbox_render gave (time exact to the millisecond). After the end of a
 * song that ends, its last frame. 0 when not active. */

SONGBOX_API int songbox_order(const songbox_song* song);  /* index into the order list, 0..255 */
SONGBOX_API int songbox_row(const songbox_song* song);    /* row of the pattern, 0..255 */
SONGBOX_API int32_t songbox_time_ms(const songbox_song* song);

/* As of the same frame, with SONGBOX_ERROR_ARGUMENT for a null song: the
 * ticks per row, the tempo (a tick lasts 2.5 / tempo seconds), and how many
 * times the song has come back to an order it played in its pass (passes
 * ended, see An end): 1 once the first pass of a looping song is over; after
 * the end of a song that ends, the passes it played. */
SONGBOX_API int songbox_speed(const songbox_song* song);
SONGBOX_API int songbox_tempo(const songbox_song* song);
SONGBOX_API int songbox_loop_count(const songbox_song* song);

/* ---- The sound device while the song plays ----
 * A device that fails (unplugged, its sound server gone, the machine
 * suspended) or stops playing for 2 s while it should play is lost: the
 * engine closes it and tries to open it again once a second, on its own
 * thread, and plays on from the first block that was not heard. Meanwhile
 * the position queries hold what was heard last. */

enum songbox_device_state {
    SONGBOX_DEVICE_IDLE = 0,    /* the song is not playing on the device */
    SONGBOX_DEVICE_PLAYING = 1,
    SONGBOX_DEVICE_LOST = 2     /* lost, and being opened again once a second */
};

typedef struct songbox_device_info {
    int state;               /* enum songbox_device_state */
    const char* lost_reason; /* while LOST: why, one line of English, valid for the life of the
                              * process; NULL otherwise */
    uint32_t losses;         /* times the device was lost since songbox_play started the song */
    uint32_t dropouts;       /* times it ran dry and played silence since then */
    uint32_t dropout_ms;     /* milliseconds of that silence, measured or, where the device
                              * cannot tell, estimated */
} songbox_device_info;

/* Fills *info for the song: SONGBOX_OK, or SONGBOX_ERROR_ARGUMENT for a null
 * song or info. All 0 (IDLE) when the song is not playing. Any thread, as
 * the position queries: it may overlap anything but songbox_free of its song. */
SONGBOX_API int songbox_device(const songbox_song* song, songbox_device_info* info);

/* ---- Channels: mute and volume, for music in layers ----
 * Any thread, at any time between the load and songbox_free, also while the
 * song plays or while another thread renders it (an audio callback): they
 * take no lock and do not allocate. A change is heard from the next block
 * rendered, about 20 ms on (while playing, once the device reaches it), and
 * slides there over about 3 ms (128 frames at 44100 Hz) without a click. The
 * settings stay from start to start of the song; every channel begins
 * unmuted at volume 1, which is the song as the module plays it, bit for
 * bit. Each gives SONGBOX_ERROR_ARGUMENT for a null song, a channel outside
 * 0..songbox_channel_count - 1 or a volume outside 0..1 (or NaN). */

/* Mutes (muted not 0) or unmutes the channel; its volume is kept. */
SONGBOX_API int songbox_set_channel_mute(songbox_song* song, int channel, int muted);
/* The channel's volume, 0..1 in steps of 1/65536: its voices' volumes are
 * scaled by it. */
SONGBOX_API int songbox_set_channel_volume(songbox_song* song, int channel, double volume);
/* 1 muted, 0 not, or SONGBOX_ERROR_ARGUMENT. */
SONGBOX_API int songbox_channel_muted(const songbox_song* song, int channel);
/* The volume set last, to the step of 1/65536, or SONGBOX_ERROR_ARGUMENT (-1.0). */
SONGBOX_API double songbox_channel_volume(const songbox_song* song, int channel);

/* ---- Song data: what the module holds ----
 * Any thread, at any time between the load and songbox_free, also while the
 * song plays: none of it changes after loading. A call that gives a number
 * gives SONGBOX_ERROR_ARGUMENT for a null song or an index out of range, a
 * call that gives a name "" then, and neither reads outside the song.
 * Instruments are numbered from 1, as the cells name them; orders, patterns,
 * rows, channels and the samples of an instrument from 0.
 *
 * Names are the module's bytes with trailing spaces and NULs cut off, the
 * rest as it is: no character set is assumed, and a NUL inside a name ends
 * it early. Each stays valid until songbox_free. */

SONGBOX_API const char* songbox_name(const songbox_song* song);          /* up to 20 bytes */
SONGBOX_API const char* songbox_tracker_name(const songbox_song* song);  /* the program that saved it, up to 20 */
SONGBOX_API int songbox_channel_count(const songbox_song* song);         /* 1..32 */
SONGBOX_API int songbox_default_speed(const songbox_song* song);         /* ticks per row at the start */
SONGBOX_API int songbox_default_bpm(const songbox_song* song);           /* tempo at the start */
SONGBOX_API int songbox_linear_frequencies(const songbox_song* song);    /* 1 linear table, 0 Amiga */

SONGBOX_API int songbox_song_length(const songbox_song* song);           /* orders played, 0..256 */
SONGBOX_API int songbox_restart_position(const songbox_song* song);      /* order played after the last */
/* The pattern that order 0..songbox_song_length - 1 plays. */
SONGBOX_API int songbox_order_pattern(const songbox_song* song, int order);
/* Patterns 0..count - 1: the module's own, and an empty one of 64 rows for
 * each further number the order list names. */
SONGBOX_API int songbox_pattern_count(const songbox_song* song);
SONGBOX_API int songbox_pattern_rows(const songbox_song* song, int pattern);  /* 0..256 */

#define SONGBOX_NOTE_KEY_OFF 97 /* the note of a cell that releases the channel's note */

/* One cell of a pattern, as the module stores it. */
typedef struct songbox_cell {
    uint8_t note;       /* 0 none, 1..96 (C-0 to B-7), or SONGBOX_NOTE_KEY_OFF */
    uint8_t instrument; /* 0 none, 1..128 */
    uint8_t volume;     /* the volume column's byte */
    uint8_t effect;     /* 0..35: trackers show 0..9, then A..Z */
    uint8_t param;      /* the effect's parameter */
} songbox_cell;

/* The cell of a channel in a row of a pattern: SONGBOX_OK, or
 * SONGBOX_ERROR_ARGUMENT with *cell all 0. */
SONGBOX_API int songbox_pattern_cell(const songbox_song* song, int pattern, int row, int channel,
                                     songbox_cell* cell);

SONGBOX_API int songbox_instrument_count(const songbox_song* song);           /* 0..128 */
SONGBOX_API const char* songbox_instrument_name(const songbox_song* song, int instrument);  /* up to 22 bytes */
SONGBOX_API int songbox_sample_count(const songbox_song* song, int instrument);  /* 0..16 */
SONGBOX_API const char* songbox_sample_name(const songbox_song* song, int instrument, int sample);  /* up to 22 */

enum songbox_loop { SONGBOX_LOOP_NONE = 0, SONGBOX_LOOP_FORWARD = 1, SONGBOX_LOOP_PING_PONG = 2 };

/* A sample as loaded; frames are 16-bit mono whether the module holds 8 or 16 bits. */
typedef struct songbox_sample_info {
    uint32_t length;      /* frames */
    uint32_t loop_start;  /* frames; 0 without a loop */
    uint32_t loop_length; /* frames; the length without a loop */
    int loop;             /* enum songbox_loop */
    int volume;           /* 0..64 */
    int finetune;         /* -128..127, as loaded (effect E5x changes what plays, not this) */
    int relative_note;    /* semitones added to the played note */
    int panning;          /* 0..255, 128 centre */
} songbox_sample_info;

/* SONGBOX_OK, or SONGBOX_ERROR_ARGUMENT with *info all 0. */
SONGBOX_API int songbox_instrument_sample(const songbox_song* song, int instrument, int sample,
                                         songbox_sample_info* info);

/* What a channel sounds like now, for meters and visualisers. */
typedef struct songbox_channel_state {
    uint8_t note;       /* 1..96 as in a cell, while the channel's voice sounds; else 0 */
    uint8_t instrument; /* 1..128 with the note; else 0 */
    uint8_t volume;     /* the channel's volume, 0..64 (effect C can set up to 255) */
    uint8_t panning;    /* the channel's panning, 0..255, 128 centre */
    uint8_t level;      /* what the voice plays at: volume after envelope, fade-out and
                         * global volume, 0..127 (127 all at full); 0 once it stops */
} songbox_channel_state;

/* The state of channel 0..songbox_channel_count - 1 as the position queries
 * see it: while playing, as of the block being heard; while rendering, at
 * the end of the last block rendered (songbox_render renders in blocks of
 * about 20 ms); all 0 when the song is not active. The threads that may make
 * it are those that may make the position queries. SONGBOX_OK, or
 * SONGBOX_ERROR_ARGUMENT with *state all 0. */
SONGBOX_API int songbox_channel_now(const songbox_song* song, int channel, songbox_channel_state* state);

#ifdef __cplusplus
}
#endif

#endif
