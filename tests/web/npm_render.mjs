// Run by tests/web_npm_test.py from the folder the npm package is installed
// in, so that `songbox` is the installed package: renders each module given
// once through, as node imports it, into a Float32Array and an Int16Array
// block by block in turn, and holds the samples against those of
// songbox-render (raw 16-bit, read from its standard output); then seeks by
// time into it and holds what follows each seek against the same samples.
// Its duration is where that render ends; its time, order, row, speed,
// tempo and loop count after each block are those the C API gives after the
// same blocks (songbox_position_timeline's). Prints one JSON object: the
// version, the interface's members as found at run time, and for each module
// {module, frames, expectedFrames, mismatch, endsThere, durationMs, endMs,
// timelineMismatch, seeks}, where seeks holds {ms, frame, frames, mismatch,
// ended} for each seek.
//
//   node npm_render.mjs SONGBOX_RENDER SONGBOX_POSITION_TIMELINE MODULE.xm...
import { spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { loadSongbox } from 'songbox';

const BLOCK_FRAMES = 1000;     // not a power of two, so that the last block is cut short
const PCM16_SCALE = 32768;     // the floats are the 16-bit samples over this
const RAW_LIMIT_BYTES = 1 << 29;  // songbox-render's longest pass (30 minutes) fits
const RATE = 44100;            // frames per second, songbox-render's and a load's default
const MS_PER_SECOND = 1000;
const BEYOND_END_MS = 1000;    // how far past the end the last seek aims

// What the C API reports after each block of a render of one pass:
// [[timeMs, order, row, speed, tempo, loops], ...].
function expectedTimeline(timeline, module) {
  const run = spawnSync(timeline, [module, '0', String(BLOCK_FRAMES)], { maxBuffer: RAW_LIMIT_BYTES });
  if (run.status !== 0) throw new Error(`${timeline} ${module}: status ${run.status}: ${run.stderr}`);
  return JSON.parse(run.stdout).timeline;
}

function positionOf(song) {
  return [song.timeMs, song.order, song.row, song.speed, song.tempo, song.loopCount];
}

// The first block after which the song's position is not the C API's, or null.
function timelineMismatch(timeline, expected) {
  const length = Math.max(timeline.length, expected.length);
  for (let block = 0; block < length; ++block) {
    const [got, want] = [timeline[block], expected[block]];
    if (String(got) !== String(want)) return { block, expected: want ?? 'no block', got: got ?? 'no block' };
  }
  return null;
}

function expectedSamples(render, module) {
  const run = spawnSync(render, [module, '-o', '-', '--format', 'raw'], { maxBuffer: RAW_LIMIT_BYTES });
  if (run.status !== 0) throw new Error(`songbox-render ${module}: status ${run.status}: ${run.stderr}`);
  const raw = run.stdout;
  return new Int16Array(raw.buffer, raw.byteOffset, raw.length >> 1);
}

// The first sample of block (floats or 16-bit), at frame first on, that is
// not expected's there, or null.
function firstMismatch(block, count, expected, first) {
  const scale = block instanceof Int16Array ? 1 : PCM16_SCALE;
  for (let i = 0; i < count * 2; ++i) {
    const got = block[i] * scale;
    const want = expected[first * 2 + i];
    if (got !== want) return { frame: first + (i >> 1), channel: i & 1, expected: want, got };
  }
  return null;
}

// Where a seek by time lands, as the library puts it: ms x rate / 1000, rounded down.
function frameAt(ms) {
  return Math.floor(ms * RATE / MS_PER_SECOND);
}

// Seeks song to each time of a table, from the start to past the end, and
// back to the start once it has ended; what follows each is held against
// expected, the whole pass: {ms, frame, frames, mismatch, ended}.
function seeksByTime(song, expected) {
  const lastFrame = expected.length / 2 - 1;
  const lastMs = Math.floor(lastFrame * MS_PER_SECOND / RATE);
  const targets = [Math.floor(lastMs / 3), 0, lastMs, lastMs + BEYOND_END_MS, 0];
  const block = new Int16Array(BLOCK_FRAMES * 2);
  return targets.map((ms) => {
    song.seekMs(ms);
    const frame = Math.min(frameAt(ms), lastFrame + 1);
    const frames = song.render(block);
    const mismatch = frames === Math.min(BLOCK_FRAMES, lastFrame + 1 - frame)
      ? firstMismatch(block, frames, expected, frame) : { frames, expected: lastFrame + 1 - frame };
    return { ms, frame, frames, mismatch, ended: song.ended };
  });
}

async function compare(sb, render, timelineTool, module) {
  const expected = expectedSamples(render, module);
  const song = sb.load(await readFile(module), { repeatCount: 0 });
  const durationMs = song.durationMs;
  const timeline = [];
  // Blocks of either type in turn, so that each follows on from the other's frames.
  const blocks = [new Float32Array(BLOCK_FRAMES * 2), new Int16Array(BLOCK_FRAMES * 2)];
  let frames = 0;
  let mismatch = null;
  for (let count, n = 0; !mismatch && (count = song.render(blocks[n % 2])) > 0; frames += count, ++n) {
    if ((frames + count) * 2 > expected.length) {
      mismatch = { frame: expected.length / 2, beyond: 'songbox-render ends here' };
    } else {
      mismatch = firstMismatch(blocks[n % 2], count, expected, frames);
    }
    timeline.push(positionOf(song));
  }
  const endMs = song.timeMs;
  const endsThere = !mismatch && song.ended && blocks.every((block) => song.render(block) === 0);
  const seeks = seeksByTime(song, expected);
  song.free();
  return { module, frames, expectedFrames: expected.length / 2, mismatch, endsThere, durationMs, endMs,
    timelineMismatch: timelineMismatch(timeline, expectedTimeline(timelineTool, module)), seeks };
}

// The names a program can reach on an object: its own fields and its class's methods and getters.
function members(object) {
  const names = new Set(Object.keys(object));
  for (let p = Object.getPrototypeOf(object); p && p !== Object.prototype; p = Object.getPrototypeOf(p)) {
    for (const name of Object.getOwnPropertyNames(p)) if (name !== 'constructor') names.add(name);
  }
  return [...names].sort();
}

const [render, timelineTool, ...modules] = process.argv.slice(2);
const sb = await loadSongbox();                       // songbox.wasm beside the package's songbox.js
const fromFileUrl = await loadSongbox(new URL('node_modules/songbox/songbox.wasm', import.meta.url));
const probe = sb.load(await readFile(modules[0]));
const result = {
  version: sb.version,
  fileUrlVersion: fromFileUrl.version,
  members: { songbox: members(sb), song: members(probe) },
  modules: [],
};
probe.free();
for (const module of modules) result.modules.push(await compare(sb, render, timelineTool, module));
console.log(JSON.stringify(result));
