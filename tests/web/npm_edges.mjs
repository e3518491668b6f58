// Run by tests/web_npm_test.py from the folder the npm package is installed
// in: what the interface refuses, and how. A render into an array of a type
// it does not fill, a rate outside the library's range or not whole, a time
// or a repeat count that is not a whole number in range, a volume that is
// not a number in range, a channel that is not one of the song's, a mute
// that is not true or false: each throws its kind of error, and leaves the
// song where it was (its time, its volume, its channels' mutes and volumes)
// and the array as it was.
// Beside them, what it accepts at the edges: the lowest and highest rates,
// and 16-bit planar output, the same samples as interleaved. Prints one JSON
// array of {what, fault}, fault null where the case holds.
//
//   node npm_edges.mjs MODULE.xm RATE_MIN RATE_MAX
import { readFile } from 'node:fs/promises';
import { loadSongbox } from 'songbox';

const BLOCK_FRAMES = 4096;   // a refused render of this many would move the time on by ~93 ms
const SENTINEL = 7;          // what an array holds before a refused render, and after it
const VOLUME_BEFORE = 0.5;   // a song's volume before a refused call, and after it, and a channel's
const MUTED_BEFORE = 1;      // a channel muted before a refused call, and after it

const [module, rateMin, rateMax] = process.argv.slice(2);
const bytes = await readFile(module);
const sb = await loadSongbox();

// A value as a case names it: a string quoted, anything else as it prints.
function shown(value) {
  return typeof value === 'string' ? JSON.stringify(value) : String(value);
}

// A song under way: one block rendered, so that a render refused has a time to move.
function started() {
  const song = sb.load(bytes);
  song.render(new Float32Array(BLOCK_FRAMES * 2));
  return song;
}

// null when run throws a kind, else what it did.
function throws(kind, run) {
  try {
    run();
  } catch (error) {
    return error instanceof kind ? null : `threw ${error.name}: ${error.message}`;
  }
  return `did not throw ${kind.name}`;
}

// What a refused call must leave as it was: the song's time, its volume,
// and each channel's mute and volume.
function settings(song) {
  const channels = Array.from({ length: song.channels }, (_, c) => [song.channelMuted(c), song.channelVolume(c)]);
  return JSON.stringify({ timeMs: song.timeMs, volume: song.volume, channels });
}

// call(song) on a song under way throws kind, and neither the song's
// settings nor the arrays given change.
function refused(kind, call, ...arrays) {
  const song = started();
  song.setVolume(VOLUME_BEFORE);
  song.setChannelMute(MUTED_BEFORE, true);
  song.setChannelVolume(MUTED_BEFORE, VOLUME_BEFORE);
  const kept = settings(song);
  const before = arrays.map((array) => Array.from(array));
  const fault = throws(kind, () => call(song))
    ?? (settings(song) !== kept ? `the song moved from ${kept} to ${settings(song)}` : null)
    ?? (arrays.some((array, i) => Array.from(array).some((v, k) => v !== before[i][k])) ? 'an array changed' : null);
  song.free();
  return fault;
}

const channelCount = (() => {
  const song = sb.load(bytes);
  const count = song.channels;
  song.free();
  return count;
})();

function filled(Type) {
  return new Type(BLOCK_FRAMES * 2).fill(Type === BigInt64Array ? BigInt(SENTINEL) : SENTINEL);
}

// A song at rate renders a whole block.
function rendersAt(rate) {
  const song = sb.load(bytes, { rate });
  const frames = song.render(new Int16Array(BLOCK_FRAMES * 2));
  song.free();
  return frames === BLOCK_FRAMES && song.rate === rate ? null : `${frames} frames at ${rate}`;
}

// Two songs from the start, one into an interleaved Int16Array, one into two planar ones: the same samples.
function planarInt16() {
  const [one, other] = [sb.load(bytes), sb.load(bytes)];
  const interleaved = new Int16Array(BLOCK_FRAMES * 2);
  const [left, right] = [new Int16Array(BLOCK_FRAMES), new Int16Array(BLOCK_FRAMES)];
  const frames = [one.render(interleaved), other.renderPlanar(left, right)];
  one.free();
  other.free();
  const same = interleaved.every((v, i) => v === (i & 1 ? right : left)[i >> 1]);
  return frames[0] === BLOCK_FRAMES && frames[1] === BLOCK_FRAMES && same ? null : `frames ${frames}, same ${same}`;
}

const wrongArrays = [Uint8Array, Uint8ClampedArray, Int8Array, Uint16Array, Int32Array, Uint32Array,
  Float64Array, BigInt64Array, Array];
const badRates = [Number(rateMin) - 1, Number(rateMax) + 1, 44100.5, NaN, Infinity, '44100', null];
const badTimes = [-1, 1.5, 2 ** 31, NaN, '1000'];
const badRepeatCounts = [-2, 0.5, 2 ** 31];
const badVolumes = [-0.001, 4.001, NaN, Infinity, -Infinity, '1', null, undefined];
const badChannelVolumes = [-0.001, 1.001, NaN, '0.5', undefined];
const badMutes = [1, 0, 'true', null, undefined];
const badChannels = [-1, channelCount, 0.5, NaN, '0'];  // channelCount: one past the last
// Song calls that take a channel, each with a valid rest of its arguments.
const channelCalls = {
  setChannelMute: (song, channel) => song.setChannelMute(channel, true),
  setChannelVolume: (song, channel) => song.setChannelVolume(channel, 0.25),
  channelMuted: (song, channel) => song.channelMuted(channel),
  channelVolume: (song, channel) => song.channelVolume(channel),
};

const cases = [
  ...wrongArrays.map((Type) => [`render into ${Type.name}`, () => {
    const samples = Type === Array ? new Array(BLOCK_FRAMES * 2).fill(SENTINEL) : filled(Type);
    return refused(TypeError, (song) => song.render(samples), samples);
  }]),
  ...[new DataView(new ArrayBuffer(16)), new ArrayBuffer(16), null, undefined].map((samples) => [
    `render into ${Object.prototype.toString.call(samples).slice('[object '.length, -1)}`,
    () => refused(TypeError, (song) => song.render(samples))]),
  ['renderPlanar into two Float64Arrays', () => {
    const [left, right] = [filled(Float64Array), filled(Float64Array)];
    return refused(TypeError, (song) => song.renderPlanar(left, right), left, right);
  }],
  ['renderPlanar into a Float32Array and an Int16Array', () => {
    const [left, right] = [filled(Float32Array), filled(Int16Array)];
    return refused(TypeError, (song) => song.renderPlanar(left, right), left, right);
  }],
  ...badRates.map((rate) => [`load at rate ${shown(rate)}`,
    () => throws(RangeError, () => sb.load(bytes, { rate }))]),
  ...[Number(rateMin), Number(rateMax)].map((rate) => [`load and render at rate ${rate}`, () => rendersAt(rate)]),
  ...badTimes.map((ms) => [`seekMs(${shown(ms)})`, () => refused(RangeError, (song) => song.seekMs(ms))]),
  ...badRepeatCounts.map((count) => [`load with repeat count ${count}`,
    () => throws(RangeError, () => sb.load(bytes, { repeatCount: count }))]),
  ...badRepeatCounts.map((count) => [`setRepeatCount(${count})`,
    () => refused(RangeError, (song) => song.setRepeatCount(count))]),
  ...badVolumes.map((volume) => [`setVolume(${shown(volume)})`,
    () => refused(RangeError, (song) => song.setVolume(volume))]),
  ...Object.entries(channelCalls).flatMap(([name, call]) => badChannels.map((channel) => [
    `${name}(${shown(channel)})`, () => refused(RangeError, (song) => call(song, channel))])),
  ...badMutes.map((muted) => [`setChannelMute(0, ${shown(muted)})`,
    () => refused(TypeError, (song) => song.setChannelMute(0, muted))]),
  ...badChannelVolumes.map((volume) => [`setChannelVolume(0, ${shown(volume)})`,
    () => refused(RangeError, (song) => song.setChannelVolume(0, volume))]),
  ['renderPlanar into two Int16Arrays', planarInt16],
];

console.log(JSON.stringify(cases.map(([what, check]) => ({ what, fault: check() }))));
