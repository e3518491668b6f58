// The page tests/web_wasm_test.py drives: it renders songs through
// songbox.js as the AudioWorklet does (quanta of 128 frames) and holds the
// samples against the WAV files of songbox-render, here, so that only a
// verdict crosses to the test.
import { loadSongbox } from '../web/songbox.js';

const QUANTUM_FRAMES = 128;  // an AudioWorklet's render quantum
const PCM16_SCALE = 32768;   // songbox_render_float's floats are the 16-bit samples over this

async function bytesOf(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status}`);
  return new Uint8Array(await response.arrayBuffer());
}

// The interleaved 16-bit samples of a WAV file's data chunk.
function wavSamples(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = String.fromCharCode(...bytes.subarray(at, at + 4));
    const size = view.getUint32(at + 4, true);
    if (id === 'data') return new Int16Array(bytes.slice(at + 8, at + 8 + size).buffer);
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

const songbox = loadSongbox();

// Renders frames frames of the module and compares them with the WAV's:
// {frames, mismatch: null or the first sample that differs}.
window.compareWithWav = async (moduleUrl, wavUrl, frames) => {
  const sb = await songbox;
  const [module, wav] = await Promise.all([bytesOf(moduleUrl), bytesOf(wavUrl)]);
  const expected = wavSamples(wav);
  if (expected.length < frames * 2) return { error: `the WAV holds ${expected.length / 2} frames` };
  const song = sb.load(module);
  const quantum = new Float32Array(QUANTUM_FRAMES * 2);
  let done = 0;
  let mismatch = null;
  while (done < frames && !mismatch) {
    const got = song.render(quantum);
    if (got !== QUANTUM_FRAMES) return { error: `render gave ${got} frames` };
    const count = Math.min(QUANTUM_FRAMES, frames - done) * 2;
    for (let i = 0; i < count; ++i) {
      const sample = quantum[i] * PCM16_SCALE;
      if (sample !== expected[done * 2 + i]) {
        mismatch = { frame: done + (i >> 1), channel: i & 1, expected: expected[done * 2 + i], got: sample };
        break;
      }
    }
    done += QUANTUM_FRAMES;
  }
  song.free();
  return { frames, mismatch };
};

// The interface's behaviour around the edges, as plain facts for the test to check.
window.interfaceFacts = async (moduleUrl) => {
  const sb = await songbox;
  const module = await bytesOf(moduleUrl);
  const facts = { version: sb.version };
  try {
    sb.load(new TextEncoder().encode('not a module at all'));
    facts.loadError = null;
  } catch (error) {
    facts.loadError = error instanceof Error ? error.message : String(error);
  }

  const song = sb.load(module, { repeatCount: 0 });
  facts.channels = song.channels;
  facts.tracker = song.tracker;
  facts.songLength = song.songLength;
  const quantum = new Float32Array(QUANTUM_FRAMES * 2);
  let total = 0;
  let last = QUANTUM_FRAMES;
  while (last === QUANTUM_FRAMES) {
    last = song.render(quantum);
    total += last;
  }
  facts.lastRender = last;
  facts.totalFrames = total;
  facts.ended = song.ended;
  facts.afterEnd = song.render(quantum);
  song.free();

  // A second song renders after the first is freed, and seeks.
  const again = sb.load(module.buffer);
  again.seek(1, 0);
  again.render(quantum);
  facts.afterSeek = { order: again.order, row: again.row, timeMs: again.timeMs };
  facts.channelNow = again.channelNow(0);
  again.free();
  return facts;
};

// The verdict of frame_kernel_check.wasm (tests/web/frame_kernel_check.cpp):
// "KERNEL: exact" or the first case where the kernel differs from the scalar
// one. Its C library names a few system calls that the check never makes.
window.kernelCheck = async (url) => {
  const module = await WebAssembly.compile(await bytesOf(url));
  const imports = {};
  for (const { module: from, name, kind } of WebAssembly.Module.imports(module)) {
    if (kind === 'function') (imports[from] ??= {})[name] = () => { throw new Error(`${name} called`); };
  }
  const { exports } = await WebAssembly.instantiate(module, imports);
  const verdict = exports.frame_kernel_check();  // which may grow the memory: view it after
  const text = new Uint8Array(exports.memory.buffer, verdict);
  return String.fromCharCode(...text.subarray(0, text.indexOf(0)));
};

window.pageReady = true;
