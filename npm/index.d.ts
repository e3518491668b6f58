// The types of songbox: the replay library as WebAssembly (songbox.wasm)
// behind songbox.js, the same in node and in a page. The names are those of
// songbox.js; what is not here (the fields and calls behind the Songbox and
// the Song, which songbox.js uses itself) is not part of the interface.

// WebAssembly.Module and URL are the DOM library's (and URL @types/node's):
// a project without them still reads these types, without those choices.
type CompiledWasm = typeof globalThis extends { WebAssembly: { Module: abstract new (...args: any[]) => infer M } }
  ? M : never;
type WasmUrl = typeof globalThis extends { URL: abstract new (...args: any[]) => infer U } ? U : never;

/** Where songbox.wasm comes from: a URL (string or URL) to fetch, or, in
 * node, a file: URL to read; its bytes; or the module compiled (an
 * AudioWorkletGlobalScope has no fetch). */
export type WasmSource = string | WasmUrl | ArrayBufferLike | ArrayBufferView | CompiledWasm;

/** An XM module file's bytes: a Uint8Array, an ArrayBuffer or another typed array. */
export type ModuleBytes = ArrayBufferLike | ArrayBufferView;

/** Loads songbox.wasm: by default the one beside songbox.js (in node read
 * from the disk, in a page fetched from its URL). */
export function loadSongbox(source?: WasmSource): Promise<Songbox>;

/** What load takes besides the bytes; either out of range makes load throw a RangeError. */
export interface LoadOptions {
  /** Frames per second, a whole number in 8000..192000; 44100 unless given. */
  rate?: number;
  /** How often the song plays again after its first pass: -1 for ever (the default), 0 once, n n more times. */
  repeatCount?: number;
}

/** What a render fills: floats in -1..1, or 16-bit PCM (the same samples times 32768). An array of any other
 * type makes a render throw a TypeError, with nothing rendered. */
export type Samples = Float32Array | Int16Array;

/** One instance of songbox.wasm, in which any number of songs play, each with an engine of its own. */
export interface Songbox {
  /** The library's version, "MAJOR.MINOR.PATCH". */
  readonly version: string;
  /** Loads an XM module from its bytes (copied). Throws an Error whose
   * message is the status text ("not an XM module", ...) when it does not
   * load, and a RangeError for options out of range. */
  load(bytes: ModuleBytes, options?: LoadOptions): Song;
  /** One line of English for a status the library gives (0, or negative for an error). */
  statusText(status: number): string;
}

/** What a channel sounds like at the end of the last block rendered. */
export interface ChannelState {
  /** 1..96 (C-0 to B-7) as in a cell, while the channel's voice sounds; else 0. */
  note: number;
  /** 1..128 with the note; else 0. */
  instrument: number;
  /** The channel's volume, 0..64 (effect C can set up to 255). */
  volume: number;
  /** The channel's panning, 0..255, 128 centre. */
  panning: number;
  /** What the voice plays at, after envelope, fade-out and global volume, 0..127; 0 once it stops. */
  level: number;
}

/** A pattern cell, as the module stores it. */
export interface Cell {
  /** 0 none, 1..96 (C-0 to B-7), 97 key-off. */
  note: number;
  /** 0 none, 1..128. */
  instrument: number;
  /** The volume column's byte. */
  volume: number;
  /** 0..35. */
  effect: number;
  /** The effect's parameter, 0..255. */
  param: number;
}

/** A loaded module. It starts at its beginning the first time it renders or
 * seeks, and goes on from where its last render left it. Calls throw an
 * Error with the status text where the library gives an error, and a
 * RangeError, changing nothing, for a time, a repeat count or a channel that
 * is not a whole number in its range or a volume that is not a number in
 * its range. */
export interface Song {
  /** Frames per second, as loaded. */
  readonly rate: number;
  /** The repeat count the next start or seek takes (setRepeatCount changes it). */
  readonly repeatCount: number;

  /** Fills samples (interleaved stereo, left first; 2 x frames long) and
   * returns the frames rendered: fewer at the end of a song that ends, and 0
   * after it; the rest of the array is left as it was. */
  render(samples: Samples): number;
  /** The same into two arrays of one channel each and of one type, as an AudioWorklet's output is. */
  renderPlanar(left: Float32Array, right: Float32Array): number;
  /** The same into two arrays of 16-bit PCM. */
  renderPlanar(left: Int16Array, right: Int16Array): number;
  /** To the first frame of row of order, as a render from the start gives it. */
  seek(order: number, row: number): void;
  /** To the frame at ms milliseconds from the start (ms x rate / 1000,
   * rounded down), as a render from the start gives it; past the end of a
   * song that ends, to its end. ms: a whole number, 0 or more. */
  seekMs(ms: number): void;
  /** -1 for ever, 0 once, n n more times; from the next start or seek on. */
  setRepeatCount(count: number): void;
  /** The song's volume, 0..4: 1 is the module's own level (the samples
   * unchanged, bit for bit), above it loud passages clip. Heard from the next
   * frame rendered, sliding there over 5 ms so that it makes no click; kept
   * from start to start. */
  setVolume(volume: number): void;
  /** The volume last set (1 after the load), in steps of 1/65536, rounded down. */
  readonly volume: number;
  /** Mutes channel 0..channels - 1 (true) or plays it again (false), its
   * volume kept. Heard from the next block rendered (about 20 ms on),
   * sliding there over about 3 ms; kept from start to start. */
  setChannelMute(channel: number, muted: boolean): void;
  /** The volume of channel 0..channels - 1, 0..1, which scales its voices;
   * heard and kept as a mute is. Unmuted at 1 (as after the load), every
   * channel plays as the module says, bit for bit. */
  setChannelVolume(channel: number, volume: number): void;
  /** Whether channel 0..channels - 1 is muted. */
  channelMuted(channel: number): boolean;
  /** The volume of channel 0..channels - 1 last set, in steps of 1/65536. */
  channelVolume(channel: number): number;
  /** One pass in milliseconds, found at the load without rendering: where a
   * render with a repeat count of 0 ends, as timeMs counts it; a pass longer
   * than 30 minutes reads 1800000. */
  readonly durationMs: number;

  /** The position after the last render: the index into the order list, 0..255. */
  readonly order: number;
  /** The row of the pattern, 0..255. */
  readonly row: number;
  /** Milliseconds from the start. */
  readonly timeMs: number;
  /** True once a song that ends has given its last frame. */
  readonly ended: boolean;
  /** Ticks per row as of the last frame rendered; 0 before the song starts. */
  readonly speed: number;
  /** The tempo as of the same frame (a tick lasts 2.5 / tempo seconds); 0 before the song starts. */
  readonly tempo: number;
  /** How many times the song has come back to an order it played in its
   * pass: 1 once the first pass of a looping song is over; after the end of
   * a song that ends, the passes it played. */
  readonly loopCount: number;

  /** The song's name, up to 20 bytes, each read as one character. */
  readonly name: string;
  /** The program that saved it, up to 20 bytes. */
  readonly tracker: string;
  /** 1..32. */
  readonly channels: number;
  /** Ticks per row at the start. */
  readonly defaultSpeed: number;
  /** Tempo at the start. */
  readonly defaultBpm: number;
  /** Orders played, 0..256. */
  readonly songLength: number;
  /** The order played after the last. */
  readonly restartPosition: number;
  /** Patterns 0..patternCount - 1. */
  readonly patternCount: number;
  /** Instruments 1..instrumentCount, 0..128. */
  readonly instrumentCount: number;
  /** The pattern that order 0..songLength - 1 plays; a negative status out of range. */
  orderPattern(order: number): number;
  /** The rows of a pattern, 0..256; a negative status out of range. */
  patternRows(pattern: number): number;
  /** The name of instrument 1..instrumentCount, up to 22 bytes; "" out of range. */
  instrumentName(instrument: number): string;
  /** The cell of channel 0..channels - 1 in row of pattern, as the module stores it; throws out of range. */
  cell(pattern: number, row: number, channel: number): Cell;

  /** What channel 0..channels - 1 sounds like at the end of the last block rendered. */
  channelNow(channel: number): ChannelState;
  /** Stops the song and releases it; the Song is unusable after. */
  free(): void;
}
