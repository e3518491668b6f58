// The page tests/web_wasm_test.py drives: it renders songs through
// songbox.js as the AudioWorklet does (quanta of 128 frames), and several
// at once through songbox-worklet.js itself, and holds the samples against
// the WAV files of songbox-render, here, so that only a verdict crosses to
// the test.
import { loadSongbox } from '../web/songbox.js';

const QUANTUM_FRAMES = 128;  // an AudioWorklet's render quantum
const PCM16_SCALE = 32768;   // songbox_render_float's floats are the 16-bit samples over this
const SAMPLE_RATE = 44100;   // frames per second, songbox-render's
const SEEK_MS = 1000;        // where the seek by time goes: a whole number of frames in at SAMPLE_RATE
const MS_PER_SECOND = 1000;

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

// The first of count interleaved stereo samples (floats or 16-bit), from
// frame first of the WAV's on, that is not the WAV's sample there, as
// {frame, channel, expected, got}; null when all are.
function firstMismatch(samples, count, expected, first) {
  const scale = samples instanceof Int16Array ? 1 : PCM16_SCALE;
  for (let i = 0; i < count; ++i) {
    const got = samples[i] * scale;
    const want = expected[first * 2 + i];
    if (got !== want) return { frame: first + (i >> 1), channel: i & 1, expected: want, got };
  }
  return null;
}

const songbox = loadSongbox();

// Renders frames frames of the module, quanta of floats and of 16-bit
// samples in turn, and compares them with the WAV's: {frames, mismatch:
// null or the first sample that differs}.
window.compareWithWav = async (moduleUrl, wavUrl, frames) => {
  const sb = await songbox;
  const [module, wav] = await Promise.all([bytesOf(moduleUrl), bytesOf(wavUrl)]);
  const expected = wavSamples(wav);
  if (expected.length < frames * 2) return { error: `the WAV holds ${expected.length / 2} frames` };
  const song = sb.load(module);
  const quanta = [new Float32Array(QUANTUM_FRAMES * 2), new Int16Array(QUANTUM_FRAMES * 2)];
  let done = 0;
  let mismatch = null;
  for (let n = 0; done < frames && !mismatch; ++n) {
    const quantum = quanta[n % 2];
    const got = song.render(quantum);
    if (got !== QUANTUM_FRAMES) return { error: `render gave ${got} frames` };
    mismatch = firstMismatch(quantum, Math.min(QUANTUM_FRAMES, frames - done) * 2, expected, done);
    done += QUANTUM_FRAMES;
  }
  song.free();
  return { frames, mismatch };
};

// A node's next message of the given type, or the error it reports instead.
function nodeMessage(node, type) {
  return new Promise((resolve, reject) => {
    node.port.onmessage = ({ data }) => {
      if (data.type === type) resolve(data);
      else if (data.type === 'error') reject(new Error(data.message));
    };
  });
}

// Several songs at once in one AudioWorklet: a songbox-worklet.js node for
// each module, all in one offline context, so that their processors render
// quantum by quantum in turn in the worklet's one instance of songbox.wasm.
// Only the first node is given the module, so that the others play only if
// they share its instance. Each node's stereo output goes to two channels of
// its own of the context's output, which is then held against that module's
// WAV: [{frames, mismatch}] in the modules' order.
window.compareWorkletSongs = async (moduleUrls, wavUrls, frames) => {
  const wasm = await WebAssembly.compile(await bytesOf('../web/songbox.wasm'));
  const channels = moduleUrls.length * 2;
  const context = new OfflineAudioContext({ numberOfChannels: channels, length: frames, sampleRate: SAMPLE_RATE });
  await context.audioWorklet.addModule('../web/songbox-worklet.js');
  const merger = new ChannelMergerNode(context, { numberOfInputs: channels });
  merger.connect(context.destination);
  const nodes = moduleUrls.map((url, song) => {
    const node = new AudioWorkletNode(context, 'songbox',
      { numberOfInputs: 0, outputChannelCount: [2], processorOptions: { module: song ? undefined : wasm } });
    const splitter = new ChannelSplitterNode(context, { numberOfOutputs: 2 });
    node.connect(splitter);
    splitter.connect(merger, 0, song * 2);
    splitter.connect(merger, 1, song * 2 + 1);
    return node;
  });
  // Every song is loaded, and so plays from the context's first frame, before the rendering starts.
  await Promise.all(nodes.map(async (node, song) => {
    await nodeMessage(node, 'ready');
    const bytes = (await bytesOf(moduleUrls[song])).buffer;
    const loaded = nodeMessage(node, 'loaded');
    node.port.postMessage({ type: 'load', id: song + 1, bytes }, [bytes]);
    await loaded;
  }));
  const output = await context.startRendering();
  return Promise.all(wavUrls.map(async (url, song) => {
    const expected = wavSamples(await bytesOf(url));
    if (expected.length < frames * 2) return { error: `${url}: the WAV holds ${expected.length / 2} frames` };
    const [left, right] = [output.getChannelData(song * 2), output.getChannelData(song * 2 + 1)];
    const samples = new Float32Array(frames * 2);
    for (let frame = 0; frame < frames; ++frame) {
      samples[frame * 2] = left[frame];
      samples[frame * 2 + 1] = right[frame];
    }
    return { frames, mismatch: firstMismatch(samples, frames * 2, expected, 0) };
  }));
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
  try {
    again.render(new Float64Array(QUANTUM_FRAMES * 2));
    facts.float64Render = 'rendered';
  } catch (error) {
    facts.float64Render = error.name;
  }
  again.free();

  // A seek by time gives what a render from the start gives there.
  const [rendered, sought] = [sb.load(module), sb.load(module)];
  rendered.render(new Int16Array(SEEK_MS * SAMPLE_RATE / MS_PER_SECOND * 2));
  sought.seekMs(SEEK_MS);
  const [fromStart, fromSeek] = [new Int16Array(QUANTUM_FRAMES * 2), new Int16Array(QUANTUM_FRAMES * 2)];
  rendered.render(fromStart);
  sought.render(fromSeek);
  facts.seekMsSame = fromStart.every((sample, i) => sample === fromSeek[i]);
  rendered.free();
  sought.free();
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
