// The browser benchmark's page side: songbox's WebAssembly build and
// libopenmpt's (as chiptune3 ships it) render the same module in the same
// page, one after the other, each into a JavaScript Float32Array block by
// block as an AudioWorklet would take it. bench/web_bench.py serves this
// folder at /bench/, build/web at /web/ and the corpus at /corpus/, and calls
// runModule for each module.
import { loadSongbox } from '../web/songbox.js';
import libopenmpt from './node_modules/chiptune3/libopenmpt.worklet.js';

const sampleRateHz = 44100;
const renderSeconds = 60;
const renderFrames = sampleRateHz * renderSeconds;
const blockFrames = 1024;
const channelCount = 2;
const bytesPerFloat = 4;
const rounds = 3;
// Untimed, before the rounds: gives the engines' JIT tiers a start and shows
// that each renderer makes sound at all.
const warmUpFrames = sampleRateHz * 10;

// libopenmpt's render parameter OPENMPT_MODULE_RENDER_INTERPOLATIONFILTER_LENGTH
// set to 2 taps: linear interpolation, as songbox mixes, not its default
// 8-tap filter.
const openmptInterpolationFilterLength = 3;
const openmptLinearTaps = 2;
// Both renderers loop the song, so each gives the whole 60 s.
const openmptRepeatForever = -1;

const songbox = await loadSongbox();
const openmpt = await libopenmpt();

export const openmptVersion = openmptString('library_version');

function openmptString(key) {
  const keyBytes = new TextEncoder().encode(key + '\0');
  const keyPtr = openmpt._malloc(keyBytes.length);
  openmpt.HEAPU8.set(keyBytes, keyPtr);
  const valuePtr = openmpt._openmpt_get_string(keyPtr);
  openmpt._free(keyPtr);
  const value = openmpt.UTF8ToString(valuePtr);
  openmpt._openmpt_free_string(valuePtr);
  return value;
}

// Each renderer opens a module from its bytes and returns
// { render(block) -> frames, close() }.
const renderers = {
  songbox(bytes) {
    const song = songbox.load(bytes, { rate: sampleRateHz });
    return { render: block => song.render(block), close: () => song.free() };
  },

  libopenmpt(bytes) {
    const filePtr = openmpt._malloc(bytes.length);
    openmpt.HEAPU8.set(bytes, filePtr);
    const mod = openmpt._openmpt_module_create_from_memory2(filePtr, bytes.length, 0, 0, 0, 0, 0, 0, 0);
    openmpt._free(filePtr);
    if (!mod) throw new Error('libopenmpt could not open the module');
    if (!openmpt._openmpt_module_set_render_param(mod, openmptInterpolationFilterLength, openmptLinearTaps) ||
        !openmpt._openmpt_module_set_repeat_count(mod, openmptRepeatForever)) {
      openmpt._openmpt_module_destroy(mod);
      throw new Error('libopenmpt refused linear interpolation or looping');
    }
    const outPtr = openmpt._malloc(blockFrames * channelCount * bytesPerFloat);
    return {
      render(block) {
        const frames = openmpt._openmpt_module_read_interleaved_float_stereo(
          mod, sampleRateHz, block.length / channelCount, outPtr);
        // HEAPF32 is read after the call: a grown memory replaces it.
        const first = outPtr / bytesPerFloat;
        block.set(openmpt.HEAPF32.subarray(first, first + frames * channelCount));
        return frames;
      },
      close() {
        openmpt._free(outPtr);
        openmpt._openmpt_module_destroy(mod);
      },
    };
  },
};

// Renders `frames` frames; returns the frames given and the milliseconds the
// render took, the opening not counted. onBlock, if given, sees each block
// (and is then timed too: the warm-up's alone uses it).
function renderTimed(open, bytes, frames, onBlock) {
  const block = new Float32Array(blockFrames * channelCount);
  const renderer = open(bytes);
  let done = 0;
  try {
    const start = performance.now();
    while (done < frames) {
      const want = Math.min(blockFrames, frames - done);
      const got = renderer.render(block.subarray(0, want * channelCount));
      if (got <= 0) break;
      onBlock?.(block.subarray(0, got * channelCount));
      done += got;
    }
    return { frames: done, ms: performance.now() - start };
  } finally {
    renderer.close();
  }
}

function warmUp(open, bytes) {
  let peak = 0;
  renderTimed(open, bytes, warmUpFrames, samples => {
    for (const sample of samples) peak = Math.max(peak, Math.abs(sample));
  });
  return peak;
}

// Best of `rounds` for each renderer, paired: the two alternate, and which
// goes first swaps each round, so neither always follows the other's garbage
// or cache state.
export async function runModule(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: HTTP ${response.status}`);
  const bytes = new Uint8Array(await response.arrayBuffer());
  const names = Object.keys(renderers);
  const best = {};
  const silent = [];
  for (const name of names) {
    if (warmUp(renderers[name], bytes) === 0) silent.push(name);
    best[name] = Infinity;
  }
  for (let round = 0; round < rounds; round++) {
    const order = round % 2 === 0 ? names : [...names].reverse();
    for (const name of order) {
      const run = renderTimed(renderers[name], bytes, renderFrames);
      if (run.frames !== renderFrames) {
        throw new Error(`${name} gave ${run.frames} of ${renderFrames} frames`);
      }
      best[name] = Math.min(best[name], run.ms);
    }
    // Lets the page breathe between rounds (and a collection run) outside the timings.
    await new Promise(resolve => setTimeout(resolve, 0));
  }
  const realtime = {};
  for (const name of names) realtime[name] = (renderSeconds * 1000) / best[name];
  return { realtime, silent };
}
