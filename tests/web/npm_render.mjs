// Run by tests/web_npm_test.py from the folder the npm package is installed
// in, so that `songbox` is the installed package: renders each module given
// once through, as node imports it, and holds the samples against those of
// songbox-render (raw 16-bit, read from its standard output). Prints one
// JSON object: the version, the interface's members as found at run time,
// and for each module {module, frames, expectedFrames, mismatch, endsThere}.
//
//   node npm_render.mjs SONGBOX_RENDER MODULE.xm...
import { spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { loadSongbox } from 'songbox';

const BLOCK_FRAMES = 1000;     // not a power of two, so that the last block is cut short
const PCM16_SCALE = 32768;     // the floats are the 16-bit samples over this
const RAW_LIMIT_BYTES = 1 << 29;  // songbox-render's longest pass (30 minutes) fits

function expectedSamples(render, module) {
  const run = spawnSync(render, [module, '-o', '-', '--format', 'raw'], { maxBuffer: RAW_LIMIT_BYTES });
  if (run.status !== 0) throw new Error(`songbox-render ${module}: status ${run.status}: ${run.stderr}`);
  const raw = run.stdout;
  return new Int16Array(raw.buffer, raw.byteOffset, raw.length >> 1);
}

// The first sample of block, at frame first on, that is not expected's there, or null.
function firstMismatch(block, count, expected, first) {
  for (let i = 0; i < count * 2; ++i) {
    const got = block[i] * PCM16_SCALE;
    const want = expected[first * 2 + i];
    if (got !== want) return { frame: first + (i >> 1), channel: i & 1, expected: want, got };
  }
  return null;
}

async function compare(sb, render, module) {
  const expected = expectedSamples(render, module);
  const song = sb.load(await readFile(module), { repeatCount: 0 });
  const block = new Float32Array(BLOCK_FRAMES * 2);
  let frames = 0;
  let mismatch = null;
  for (let count; !mismatch && (count = song.render(block)) > 0; frames += count) {
    if ((frames + count) * 2 > expected.length) {
      mismatch = { frame: expected.length / 2, beyond: 'songbox-render ends here' };
    } else {
      mismatch = firstMismatch(block, count, expected, frames);
    }
  }
  const endsThere = !mismatch && song.ended && song.render(block) === 0;
  song.free();
  return { module, frames, expectedFrames: expected.length / 2, mismatch, endsThere };
}

// The names a program can reach on an object: its own fields and its class's methods and getters.
function members(object) {
  const names = new Set(Object.keys(object));
  for (let p = Object.getPrototypeOf(object); p && p !== Object.prototype; p = Object.getPrototypeOf(p)) {
    for (const name of Object.getOwnPropertyNames(p)) if (name !== 'constructor') names.add(name);
  }
  return [...names].sort();
}

const [render, ...modules] = process.argv.slice(2);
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
for (const module of modules) result.modules.push(await compare(sb, render, module));
console.log(JSON.stringify(result));
