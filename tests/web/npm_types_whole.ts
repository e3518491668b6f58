// The npm package's whole interface, as a TypeScript program would use it:
// tests/web_npm_test.py has tsc accept it against the installed index.d.ts.
// The @ts-expect-error lines are misuses the types must refuse.
import { loadSongbox } from 'songbox';
import type { Cell, ChannelState, LoadOptions, ModuleBytes, Samples, Song, Songbox, WasmSource } from 'songbox';

const RATE = 48000;   // frames per second
const FRAMES = 128;   // a render quantum

// Every kind of source the wasm may come from.
const sources: WasmSource[] = [
  'songbox.wasm',
  new URL('songbox.wasm', 'https://example.org/'),
  new ArrayBuffer(8),
  new Uint8Array(8),
  new WebAssembly.Module(new Uint8Array(8)),
];
const fromDefault: Promise<Songbox> = loadSongbox();
const sb: Songbox = await loadSongbox(sources[0]);
const version: string = sb.version;
const text: string = sb.statusText(-3);

// Every kind of bytes a module may come in, with and without options.
const files: ModuleBytes[] = [new Uint8Array(4), new ArrayBuffer(4), new Int16Array(2), new DataView(new ArrayBuffer(4))];
const options: LoadOptions = { rate: RATE, repeatCount: 0 };
const song: Song = sb.load(files[0], options);
sb.load(files[1]).free();
sb.load(files[2], { repeatCount: -1 }).free();

// Both kinds of samples, interleaved and planar.
const interleaved: Samples[] = [new Float32Array(FRAMES * 2), new Int16Array(FRAMES * 2)];
const left = new Float32Array(FRAMES);
const right = new Float32Array(FRAMES);
let frames: number = song.render(interleaved[0]) + song.render(interleaved[1]);
frames += song.renderPlanar(left, right);
frames += song.renderPlanar(new Int16Array(FRAMES), new Int16Array(FRAMES));
song.seek(1, 0);
song.seekMs(1500);
song.setRepeatCount(2);
song.setVolume(0.5);
song.setChannelMute(0, true);
song.setChannelVolume(1, 0.5);
const layers: [boolean, number] = [song.channelMuted(0), song.channelVolume(1)];

const position: [number, number, number, boolean] = [song.order, song.row, song.timeMs, song.ended];
const timing: [number, number, number, number] = [song.speed, song.tempo, song.loopCount, song.durationMs];
const volume: number = song.volume;
const as: [number, number] = [song.rate, song.repeatCount];
const data: [string, string, number, number, number, number, number, number, number] = [
  song.name, song.tracker, song.channels, song.defaultSpeed, song.defaultBpm, song.songLength,
  song.restartPosition, song.patternCount, song.instrumentCount];
const pattern: number = song.orderPattern(0);
const rows: number = song.patternRows(pattern);
const instrument: string = song.instrumentName(1);
const channel: ChannelState = song.channelNow(0);
const cell: Cell = song.cell(song.orderPattern(0), 0, 0);
const cellSum: number = cell.note + cell.instrument + cell.volume + cell.effect + cell.param;
const state: number[] = [channel.note, channel.instrument, channel.volume, channel.panning, channel.level];
song.free();

// @ts-expect-error: the position is read, not set
song.order = 3;
// @ts-expect-error: a rate is a number
sb.load(files[0], { rate: '44100' });
// @ts-expect-error: render fills floats or 16-bit samples, no other type
song.render(new Float64Array(FRAMES * 2));
// @ts-expect-error: the two planar arrays are of one type
song.renderPlanar(left, new Int16Array(FRAMES));
// @ts-expect-error: a time is a number
song.seekMs('1500');
// @ts-expect-error: the volume is set by setVolume, which checks it
song.volume = 2;
// @ts-expect-error: a volume is a number
song.setVolume('0.5');
// @ts-expect-error: muted is true or false
song.setChannelMute(0, 1);
// @ts-expect-error: a song has no play of its own: the worklet plays it
song.play();

export { fromDefault, version, text, frames, position, timing, volume, layers, as, data, rows, instrument, state, cellSum };
