// songbox in JavaScript: the replay library as WebAssembly (songbox.wasm)
// behind a small interface. An ES module without dependencies, for a page,
// an AudioWorkletGlobalScope (which has no fetch: pass the wasm's bytes or
// its compiled WebAssembly.Module) and node alike.
//
//   const sb = await loadSongbox();          // songbox.wasm beside this file
//   const song = sb.load(bytes);             // throws Error("not an XM module") & co.
//   const frames = song.render(samples);     // interleaved stereo Float32Array or Int16Array
//   song.order, song.row, song.timeMs, song.channelNow(0), song.seek(order, row), song.seekMs(ms)
//   song.free();
//
// Songs render at once, any number in any order: each has an engine of its
// own and goes on from where its last render left it. A song starts at its
// beginning the first time it renders (or seeks).
//
// Each call of the library has one wrapper here, on the Song: a getter for
// a query, a method for a change (through change(), which starts the song
// and throws on an error status); its export is listed in cmake/Web.cmake.

const SAMPLE_RATE_DEFAULT = 44100;  // frames per second
const RATE_MIN = 8000;              // frames per second: songbox.h's SONGBOX_RATE_MIN..SONGBOX_RATE_MAX,
const RATE_MAX = 192000;            // checked at the load, before the start that the library checks them at
const CHANNELS = 2;                 // interleaved, left first
const SAMPLE_BYTES_MAX = 4;         // a float, the widest sample a render gives
const ENOSYS = 52;                  // what the WASI stubs answer: nothing is there
const SCRATCH_BYTES = 16;           // a song pointer out of a load, a channel's state
const REPEAT_FOR_EVER = -1;         // a repeat count: the song loops, as the player plays it
const INT32_MAX = 0x7fffffff;       // the largest count or time the library's calls take
const VOLUME_MAX = 4;               // songbox.h's SONGBOX_VOLUME_MAX; 1 is the module's own level
const CHANNEL_VOLUME_MAX = 1;       // a channel's volume scales its voices down, never up

// What a render fills, by the type of the array it is given: the library's
// call that renders that sample format, and the view over what it rendered.
// Keyed by the type's name, so that an array made in another realm (a
// worklet's, a frame's) is known too; any other type is refused rather than
// filled with samples converted to it (floats to integers are zeros).
const OUTPUTS = new Map([
  ['Float32Array', { render: 'songbox_render_float', View: Float32Array }],  // in -1..1
  ['Int16Array', { render: 'songbox_render', View: Int16Array }],           // as 16-bit PCM
]);

function outputOf(samples) {
  const output = ArrayBuffer.isView(samples) && OUTPUTS.get(samples[Symbol.toStringTag]);
  if (!output) {
    const type = Object.prototype.toString.call(samples).slice('[object '.length, -1);
    throw new TypeError(`a render fills a Float32Array or an Int16Array, not ${type}`);
  }
  return output;
}

// A number in min..max for the library's arguments, whole for its integers:
// what the call would cut short, wrap or refuse with a bare status is refused.
function inRange(value, what, min, max, isWhole) {
  if (typeof value !== 'number' || !(value >= min && value <= max) || (isWhole && !Number.isInteger(value))) {
    const given = typeof value === 'number' ? value : `(a ${typeof value})`;
    throw new RangeError(`${what} ${given} is not a ${isWhole ? 'whole number' : 'number'} from ${min} to ${max}`);
  }
  return value;
}

function whole(value, what, min, max) { return inRange(value, what, min, max, true); }

// The module needs no system and imports nothing; should a build name a
// WASI call all the same, it is answered "not supported".
function stubImports(module) {
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind !== 'function') continue;
    (imports[from] ??= {})[name] = () => ENOSYS;
  }
  return imports;
}

async function compile(source) {
  if (source instanceof WebAssembly.Module) return source;
  if (source instanceof ArrayBuffer || ArrayBuffer.isView(source)) return WebAssembly.compile(source);
  const response = await fetch(source);
  if (!response.ok) throw new Error(`songbox.wasm: ${response.status} ${response.statusText} from ${source}`);
  return WebAssembly.compile(await response.arrayBuffer());
}

// source: the wasm as a URL (string or URL, fetched), its bytes (ArrayBuffer
// or typed array) or a WebAssembly.Module; by default songbox.wasm beside this file.
export async function loadSongbox(source) {
  const module = await compile(source ?? new URL('songbox.wasm', import.meta.url));
  const instance = await WebAssembly.instantiate(module, stubImports(module));
  return new Songbox(instance.exports);
}

class Songbox {
  constructor(exports) {
    this.c = exports;
    this.scratch = exports.malloc(SCRATCH_BYTES);
    // One buffer serves every song: a render copies its frames out before it returns.
    this.buffer = 0;          // in wasm memory, floats
    this.bufferFrames = 0;
    this.view = null;         // a Float32Array over the last render's frames
    this.version = this.string(exports.songbox_version());
  }

  // Bytes of a NUL-terminated string in wasm memory, one character each.
  string(pointer) {
    const bytes = new Uint8Array(this.c.memory.buffer, pointer);
    let text = '';
    for (let i = 0; bytes[i] !== 0; ++i) text += String.fromCharCode(bytes[i]);
    return text;
  }

  statusText(status) { return this.string(this.c.songbox_status_text(status)); }

  check(status) {
    if (status < 0) throw new Error(this.statusText(status));
    return status;
  }

  // bytes: the module file (Uint8Array, ArrayBuffer or another typed array).
  // options.rate: frames per second, a whole number in 8000..192000, 44100
  // unless given; options.repeatCount: -1 for ever (the default), 0 once, n
  // n more times. Either out of range throws, before anything is loaded.
  load(bytes, { rate = SAMPLE_RATE_DEFAULT, repeatCount = REPEAT_FOR_EVER } = {}) {
    whole(rate, 'rate', RATE_MIN, RATE_MAX);
    const data = bytes instanceof Uint8Array ? bytes
      : ArrayBuffer.isView(bytes) ? new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength)
        : new Uint8Array(bytes);
    const copy = this.c.malloc(Math.max(data.length, 1));
    if (!copy) throw new Error(this.statusText(-4));
    new Uint8Array(this.c.memory.buffer, copy, data.length).set(data);
    const status = this.c.songbox_load_memory(copy, data.length, this.scratch);
    this.c.free(copy);
    this.check(status);
    const song = new Song(this, new Uint32Array(this.c.memory.buffer, this.scratch, 1)[0], rate);
    try {
      song.setRepeatCount(repeatCount);
    } catch (error) {
      song.free();
      throw error;
    }
    return song;
  }

  // The wasm-side buffer for frames frames of any output, grown only when a render wants more.
  renderBuffer(frames) {
    if (frames > this.bufferFrames) {
      this.c.free(this.buffer);
      this.buffer = this.c.malloc(frames * CHANNELS * SAMPLE_BYTES_MAX);
      this.bufferFrames = this.buffer ? frames : 0;
      if (!this.buffer) throw new Error(this.statusText(-4));
    }
    return this.buffer;
  }

  // The frames rendered into the buffer as output's View, viewed anew only
  // when the type, the count or the memory (grown) changes: a steady render
  // allocates nothing.
  rendered(output, frames) {
    const view = this.view;
    if (!(view instanceof output.View) || view.buffer !== this.c.memory.buffer
        || view.byteOffset !== this.buffer || view.length !== frames * CHANNELS) {
      this.view = new output.View(this.c.memory.buffer, this.buffer, frames * CHANNELS);
    }
    return this.view;
  }
}

class Song {
  constructor(box, handle, rate) {
    this.box = box;
    this.handle = handle;
    this.rate = rate;
    this.repeatCount = REPEAT_FOR_EVER;
    this.started = false;
  }

  // To the beginning, the first time the song renders or seeks.
  start() {
    if (this.started) return;
    this.box.check(this.box.c.songbox_render_start_rate(this.handle, this.rate));
    this.started = true;
  }

  // A call of the library that changes the song (call is its export): the
  // song starts first if it has not, and an error status throws.
  change(call, ...args) {
    this.start();
    return this.box.check(call(this.handle, ...args));
  }

  // Fills samples (interleaved stereo, 2 x frames long: a Float32Array in
  // -1..1 or an Int16Array of 16-bit PCM) and returns the frames rendered:
  // fewer at the end of a song that ends, and 0 after it; the rest of the
  // array is left as it was. An array of another type throws a TypeError
  // and nothing is rendered.
  render(samples) {
    const output = outputOf(samples);
    const frames = samples.length >> 1;
    const count = this.renderFrames(output, frames);
    const rendered = this.box.rendered(output, frames);
    if (count === frames) {
      samples.set(rendered);
    } else {
      for (let i = 0; i < count * CHANNELS; ++i) samples[i] = rendered[i];
    }
    return count;
  }

  // The same into two arrays of one channel each, as an AudioWorklet's
  // output is; both of one type.
  renderPlanar(left, right) {
    const output = outputOf(left);
    if (outputOf(right) !== output) throw new TypeError('renderPlanar fills two arrays of one type');
    const frames = Math.min(left.length, right.length);
    const count = this.renderFrames(output, frames);
    const rendered = this.box.rendered(output, frames);
    for (let i = 0; i < count; ++i) {
      left[i] = rendered[CHANNELS * i];
      right[i] = rendered[CHANNELS * i + 1];
    }
    return count;
  }

  renderFrames(output, frames) {
    const box = this.box;
    return this.change(box.c[output.render], box.renderBuffer(frames), frames);
  }

  // To the first frame of row of order, as a render from the start gives it.
  seek(order, row) { this.change(this.box.c.songbox_seek, order, row); }

  // To the frame at ms milliseconds from the start (that frame is ms x rate
  // / 1000, rounded down), as a render from the start gives it; past the end
  // of a song that ends, to its end.
  seekMs(ms) { this.change(this.box.c.songbox_seek_ms, whole(ms, 'ms', 0, INT32_MAX)); }

  // -1 for ever, 0 once, n n more times; from the next start or seek on.
  setRepeatCount(count) {
    this.box.check(this.box.c.songbox_set_repeat_count(this.handle, whole(count, 'repeat count', -1, INT32_MAX)));
    this.repeatCount = count;
  }

  // 0..4, 1 the module's own level: from the next frame rendered, sliding over 5 ms.
  setVolume(volume) {
    this.box.check(this.box.c.songbox_set_volume(this.handle, inRange(volume, 'volume', 0, VOLUME_MAX, false)));
  }

  get volume() { return this.box.c.songbox_volume(this.handle); }

  // A channel's mute (its volume kept) and volume, 0..1: from the next block rendered.
  setChannelMute(channel, muted) {
    if (typeof muted !== 'boolean') throw new TypeError(`muted is true or false, not (a ${typeof muted})`);
    this.box.check(this.box.c.songbox_set_channel_mute(this.handle, this.checkedChannel(channel), muted ? 1 : 0));
  }

  setChannelVolume(channel, volume) {
    const checked = inRange(volume, 'channel volume', 0, CHANNEL_VOLUME_MAX, false);
    this.box.check(this.box.c.songbox_set_channel_volume(this.handle, this.checkedChannel(channel), checked));
  }

  channelMuted(channel) { return this.box.c.songbox_channel_muted(this.handle, this.checkedChannel(channel)) === 1; }
  channelVolume(channel) { return this.box.c.songbox_channel_volume(this.handle, this.checkedChannel(channel)); }

  checkedChannel(channel) { return whole(channel, 'channel', 0, this.channels - 1); }

  // One pass: where a render with a repeat count of 0 ends, in timeMs's count.
  get durationMs() { return this.box.c.songbox_duration_ms(this.handle); }

  get order() { return this.box.c.songbox_order(this.handle); }
  get row() { return this.box.c.songbox_row(this.handle); }
  get timeMs() { return this.box.c.songbox_time_ms(this.handle); }
  get ended() { return this.box.c.songbox_ended(this.handle) === 1; }
  // As of the same frame: ticks per row, tempo, passes ended; 0 before the start.
  get speed() { return this.box.c.songbox_speed(this.handle); }
  get tempo() { return this.box.c.songbox_tempo(this.handle); }
  get loopCount() { return this.box.c.songbox_loop_count(this.handle); }

  get name() { return this.box.string(this.box.c.songbox_name(this.handle)); }
  get tracker() { return this.box.string(this.box.c.songbox_tracker_name(this.handle)); }
  get channels() { return this.box.c.songbox_channel_count(this.handle); }
  get defaultSpeed() { return this.box.c.songbox_default_speed(this.handle); }
  get defaultBpm() { return this.box.c.songbox_default_bpm(this.handle); }
  get songLength() { return this.box.c.songbox_song_length(this.handle); }
  get restartPosition() { return this.box.c.songbox_restart_position(this.handle); }
  get patternCount() { return this.box.c.songbox_pattern_count(this.handle); }
  get instrumentCount() { return this.box.c.songbox_instrument_count(this.handle); }
  orderPattern(order) { return this.box.c.songbox_order_pattern(this.handle, order); }
  patternRows(pattern) { return this.box.c.songbox_pattern_rows(this.handle, pattern); }
  instrumentName(instrument) {
    return this.box.string(this.box.c.songbox_instrument_name(this.handle, instrument));
  }

  // The cell of channel in row of pattern, as the module stores it: note 0
  // none, 1..96 (C-0 to B-7) or 97 key-off; instrument 0 none; volume the
  // volume column's byte; effect 0..35 and its param.
  cell(pattern, row, channel) {
    const box = this.box;
    box.check(box.c.songbox_pattern_cell(this.handle, pattern, row, channel, box.scratch));
    const [note, instrument, volume, effect, param] = new Uint8Array(box.c.memory.buffer, box.scratch, 5);
    return { note, instrument, volume, effect, param };
  }

  // What channel 0..channels - 1 sounds like at the end of the last block rendered.
  channelNow(channel) {
    const box = this.box;
    box.check(box.c.songbox_channel_now(this.handle, channel, box.scratch));
    const [note, instrument, volume, panning, level] = new Uint8Array(box.c.memory.buffer, box.scratch, 5);
    return { note, instrument, volume, panning, level };
  }

  // Stops the song and releases it; the Song is unusable after.
  free() {
    if (!this.handle) return;
    this.box.c.songbox_free(this.handle);
    this.handle = 0;
  }
}
