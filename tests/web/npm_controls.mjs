// Run by tests/web_npm_test.py from the folder the npm package is installed
// in: the controls a game uses, held against songbox-render's samples and
// the C API. A volume set between two renders is heard from the next frame
// rendered: before it the samples are songbox-render's, bit for bit, during
// its 5 ms slide each lies between the full sample and the scaled one, and
// after it each is the full one scaled, within one step (both are rounded);
// at 1 nothing changes. A volume set before the first render holds from the
// first frame, and the volume reads back as the library keeps it. The speed,
// tempo and loop count of a song that plays twice follow the C API's block
// for block (songbox_position_timeline's). Prints one JSON array of {what,
// fault}, fault null where the case holds.
//
//   node npm_controls.mjs MODULE.xm SONGBOX_RENDER SONGBOX_POSITION_TIMELINE
import { spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { loadSongbox } from 'songbox';

const RATE = 44100;                    // frames per second, a load's and songbox-render's default
const FRAMES = 2 * RATE;               // how much of the song each volume case renders
const AT_FRAME = 30011;                // where a volume is set: inside a block, between two calls
const BLOCKS_BEFORE = 1000;            // frames a call up to it, and after it: neither divides the other
const BLOCKS_AFTER = 777;
const SLIDE_FRAMES = RATE * 5 / 1000;  // a volume change's slide, 5 ms
const PCM16_SCALE = 32768;             // the floats are the 16-bit samples over this
const PCM16_MIN = -32768;
const PCM16_MAX = 32767;
const VOLUME_UNIT = 65536;             // the library keeps a volume in steps of 1 / this
const TIMELINE_BLOCK_FRAMES = 441;     // 10 ms: within a row of any tempo
const RAW_LIMIT_BYTES = 1 << 29;

const [module, render, timelineTool] = process.argv.slice(2);
const bytes = await readFile(module);
const sb = await loadSongbox();

function run(command, args) {
  const ran = spawnSync(command, args, { maxBuffer: RAW_LIMIT_BYTES });
  if (ran.status !== 0) throw new Error(`${command} ${args.join(' ')}: status ${ran.status}: ${ran.stderr}`);
  return ran.stdout;
}

// songbox-render's first FRAMES frames of the module, raw 16-bit.
const full = (() => {
  const raw = run(render, [module, '-o', '-', '--format', 'raw']);
  return new Int16Array(raw.buffer, raw.byteOffset, raw.length >> 1).subarray(0, FRAMES * 2);
})();

// frames of song into one array of Type, count frames a call.
function renderInto(song, Type, frames, count) {
  const samples = new Type(frames * 2);
  for (let at = 0; at < frames;) at += song.render(samples.subarray(at * 2, Math.min(at + count, frames) * 2));
  return samples;
}

// The first FRAMES frames of the song with the volume set between the frames before at and those from it.
function renderWithVolumeAt(volume, at, Type) {
  const song = sb.load(bytes);
  const before = renderInto(song, Type, at, BLOCKS_BEFORE);
  song.setVolume(volume);
  const after = renderInto(song, Type, FRAMES - at, BLOCKS_AFTER);
  song.free();
  const samples = new Type(FRAMES * 2);
  samples.set(before);
  samples.set(after, at * 2);
  return samples;
}

// Where samples (16-bit, or floats taken back to 16-bit) first leave what the
// volume set at frame at, sliding there over slide frames, makes of the full
// samples, or null.
function volumeFault(samples, volume, at, slide = SLIDE_FRAMES) {
  const scale = samples instanceof Float32Array ? PCM16_SCALE : 1;
  const step = 1 + volume;  // each side is rounded once: within a step of the output's size
  for (let k = 0; k < samples.length; ++k) {
    const got = samples[k] * scale;
    const frame = (k >> 1) - at;
    const wanted = Math.min(Math.max(full[k] * volume, PCM16_MIN), PCM16_MAX);
    const [low, high] = frame < 0 ? [full[k], full[k]]
      : frame < slide ? [Math.min(full[k], wanted) - step, Math.max(full[k], wanted) + step]
        : [wanted - step, wanted + step];
    if (!(got >= low && got <= high)) return `frame ${k >> 1} channel ${k & 1}: ${got}, not in ${low}..${high}`;
  }
  if (volume === 1 && samples.some((v, k) => v * scale !== full[k])) return 'at volume 1 not songbox-render\'s bit for bit';
  return null;
}

// A volume set before the first render: the first frames are at it already, with no slide.
function volumeBeforeStart(volume) {
  const song = sb.load(bytes);
  song.setVolume(volume);
  const samples = renderInto(song, Int16Array, FRAMES, BLOCKS_BEFORE);
  song.free();
  return volumeFault(samples, volume, 0, 0);
}

// What song.volume reads after setVolume(volume): the volume in the library's steps, rounded down.
function volumeReadBack(volume) {
  const song = sb.load(bytes);
  const initial = song.volume;
  song.setVolume(volume);
  const kept = song.volume;
  song.free();
  const expected = Math.floor(volume * VOLUME_UNIT) / VOLUME_UNIT;
  return initial === 1 && kept === expected ? null : `read ${initial} after the load and ${kept} after, not 1 and ${expected}`;
}

// Two passes (repeat count 1) in blocks of 10 ms: [timeMs, order, row,
// speed, tempo, loopCount] after each block, as the C API gives them; the
// loop count goes from 0 to 1 to 2.
function speedTempoAndLoops() {
  const expected = JSON.parse(run(timelineTool, [module, '1', String(TIMELINE_BLOCK_FRAMES)])).timeline;
  const song = sb.load(bytes, { repeatCount: 1 });
  const block = new Float32Array(TIMELINE_BLOCK_FRAMES * 2);
  const got = [];
  while (song.render(block) > 0) got.push([song.timeMs, song.order, song.row, song.speed, song.tempo, song.loopCount]);
  song.free();
  for (let k = 0; k < Math.max(got.length, expected.length); ++k) {
    if (String(got[k]) !== String(expected[k])) return `after block ${k}: ${got[k]}, the C API's ${expected[k]}`;
  }
  const loops = new Set(got.map((position) => position[5]));
  return [0, 1, 2].every((count) => loops.has(count)) ? null : `the loop count took only ${[...loops]}`;
}

const VOLUMES = [1, 0, 0.5, 0.25, 2, 1 / 256, 4];
const cases = [
  ...VOLUMES.map((volume) => [`setVolume(${volume}) at frame ${AT_FRAME}, 16-bit`,
    () => volumeFault(renderWithVolumeAt(volume, AT_FRAME, Int16Array), volume, AT_FRAME)]),
  ...[0.5, 1].map((volume) => [`setVolume(${volume}) at frame ${AT_FRAME}, floats`,
    () => volumeFault(renderWithVolumeAt(volume, AT_FRAME, Float32Array), volume, AT_FRAME)]),
  ...[0, 0.5].map((volume) => [`setVolume(${volume}) before the first render`, () => volumeBeforeStart(volume)]),
  ...[4, 0.3, 1 / 3, 0].map((volume) => [`volume after setVolume(${volume})`, () => volumeReadBack(volume)]),
  ['speed, tempo and loopCount over two passes, as the C API gives them', speedTempoAndLoops],
];

console.log(JSON.stringify(cases.map(([what, check]) => ({ what, fault: check() }))));
