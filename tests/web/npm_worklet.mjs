// Run by tests/web_npm_test.py from the folder the npm package is installed
// in: the package's songbox-worklet.js, under a stand-in of the
// AudioWorkletGlobalScope (its processor class, registerProcessor,
// sampleRate, currentFrame, and a port that keeps what is posted), driven
// quantum by quantum as an audio thread drives it. Paused, a node leaves its
// outputs silent (an audio thread hands them over zeroed) and keeps its
// place: played on, what it gives is the song's stream with no frame lost or
// repeated. A volume, a channel's mute or a channel's volume posted to it is
// heard from the next quantum, as songbox.js's call there gives it; a
// volume refused is posted back as an error, and the song plays on unchanged. Each stream is held against the song rendered
// by songbox.js alone. Prints one JSON array of {what, fault}, fault null
// where the case holds.
//
//   node npm_worklet.mjs MODULE.xm
import { readFile } from 'node:fs/promises';
import { loadSongbox } from 'songbox';

const RATE = 44100;    // frames per second: the context's
const QUANTUM = 128;   // frames an audio thread asks of a node at a time
const BEFORE = 50;     // quanta played before a command, and after it
const AFTER = 60;
const PAUSED = 30;     // quanta asked of a paused node

const [modulePath] = process.argv.slice(2);
const bytes = await readFile(modulePath);
const wasm = await WebAssembly.compile(await readFile(new URL('node_modules/songbox/songbox.wasm', import.meta.url)));

// The scope a worklet's module runs in, as much of it as songbox-worklet.js uses.
let Processor = null;
globalThis.sampleRate = RATE;
globalThis.currentFrame = 0;
globalThis.AudioWorkletProcessor = class {
  constructor() {
    const posted = [];
    this.port = { posted, onmessage: null, postMessage: (message) => posted.push(message) };
  }
};
globalThis.registerProcessor = (name, processor) => { Processor = processor; };
await import('songbox/songbox-worklet.js');

// A node with the song loaded, once its instance of the wasm is ready.
async function loadedNode() {
  const node = new Processor({ processorOptions: { module: wasm } });
  await node.ready;
  await send(node, { type: 'load', id: 1, bytes: bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length) });
  return node;
}

// A message by the node's port, handled before the next quantum as on an audio thread.
async function send(node, message) {
  node.port.onmessage({ data: message });
  await new Promise((resolve) => setImmediate(resolve));
}

// count quanta of the node, interleaved stereo, as zeroed outputs come back from it.
function play(node, count) {
  const samples = new Float32Array(count * QUANTUM * 2);
  for (let q = 0; q < count; ++q) {
    const out = [new Float32Array(QUANTUM), new Float32Array(QUANTUM)];
    node.process([], [out]);
    globalThis.currentFrame += QUANTUM;
    for (let i = 0; i < QUANTUM; ++i) {
      samples[(q * QUANTUM + i) * 2] = out[0][i];
      samples[(q * QUANTUM + i) * 2 + 1] = out[1][i];
    }
  }
  return samples;
}

// The song's first quanta as songbox.js renders it, with change(song) made after the first `at` of them.
async function expected(quanta, at, change = () => {}) {
  const sb = await loadSongbox();
  const song = sb.load(bytes);
  const samples = new Float32Array(quanta * QUANTUM * 2);
  song.render(samples.subarray(0, at * QUANTUM * 2));
  change(song);
  song.render(samples.subarray(at * QUANTUM * 2));
  song.free();
  return samples;
}

function firstDifference(got, want) {
  if (got.length !== want.length) return `${got.length / 2} frames, not ${want.length / 2}`;
  const k = got.findIndex((v, i) => !Object.is(v, want[i]));
  return k < 0 ? null : `frame ${k >> 1} channel ${k & 1}: ${got[k]}, not ${want[k]}`;
}

function joined(...parts) {
  const all = new Float32Array(parts.reduce((sum, part) => sum + part.length, 0));
  parts.reduce((at, part) => (all.set(part, at), at + part.length), 0);
  return all;
}

// Paused between two stretches of play: silent meanwhile, then the stream goes on where it stopped.
async function pauseAndPlayOn() {
  const node = await loadedNode();
  const before = play(node, BEFORE);
  await send(node, { type: 'pause' });
  const paused = play(node, PAUSED);
  await send(node, { type: 'play' });
  const after = play(node, AFTER);
  if (paused.some((v) => v !== 0)) return 'a paused node gave sound';
  if (before.every((v) => v === 0)) return 'the song is silent where it was paused: the case shows nothing';
  return firstDifference(joined(before, after), await expected(BEFORE + AFTER, BEFORE));
}

// A message posted between two quanta: heard from the next, as change(song) there.
async function fromTheNextQuantum(message, change) {
  const node = await loadedNode();
  const before = play(node, BEFORE);
  await send(node, message);
  const after = play(node, AFTER);
  return firstDifference(joined(before, after), await expected(BEFORE + AFTER, BEFORE, change));
}

// A volume out of range: an error posted with the load's id, and the stream as it was.
async function volumeRefused(volume) {
  const node = await loadedNode();
  const before = play(node, BEFORE);
  await send(node, { type: 'volume', volume });
  const after = play(node, AFTER);
  const errors = node.port.posted.filter((message) => message.type === 'error');
  if (errors.length !== 1 || errors[0].id !== 1 || !/volume/.test(errors[0].message)) {
    return `posted ${JSON.stringify(errors)}, not one error of load 1 about the volume`;
  }
  return firstDifference(joined(before, after), await expected(BEFORE + AFTER, BEFORE));
}

const cases = [
  ['paused, a node is silent and plays on where it stopped', pauseAndPlayOn],
  ...[
    [{ type: 'volume', volume: 0.25 }, (s) => s.setVolume(0.25)],
    [{ type: 'volume', volume: 0 }, (s) => s.setVolume(0)],
    [{ type: 'volume', volume: 3 }, (s) => s.setVolume(3)],
    [{ type: 'mute', channel: 0, muted: true }, (s) => s.setChannelMute(0, true)],
    [{ type: 'channelVolume', channel: 1, volume: 0.5 }, (s) => s.setChannelVolume(1, 0.5)],
  ].map(([message, change]) => [`${JSON.stringify(message)} heard from the next quantum`,
    () => fromTheNextQuantum(message, change)]),
  ...[4.5, -1, '1'].map((volume) => [`{type: 'volume', volume: ${JSON.stringify(volume)}} refused`,
    () => volumeRefused(volume)]),
];

const results = [];
for (const [what, check] of cases) results.push({ what, fault: await check() });
console.log(JSON.stringify(results));
