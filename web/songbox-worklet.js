// The replayer on the audio thread. The page sends the compiled songbox.wasm
// in processorOptions (a worklet cannot fetch), then songs and transport
// commands through the port; back come, every POST_FRAMES frames, the song
// position after each 128-frame quantum, keyed by the context's frame count
// at the quantum's end, so that the page can show what is heard rather than
// what was rendered, and the channels' levels.
import { loadSongbox } from './songbox.js';

const QUANTUM = 128;
const POST_FRAMES = 2048; // ~21 posts a second: positions arrive before they are heard
const FIELDS = 4; // contextFrame, order, row, timeMs

class SongboxProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.song = null;
    this.playing = false;
    this.mix = new Float32Array(QUANTUM * 2);
    this.marks = new Float64Array((POST_FRAMES / QUANTUM) * FIELDS);
    this.count = 0; // quanta in marks
    this.levels = new Uint8Array(0);
    this.notes = new Uint8Array(0);
    this.id = 0; // the song's id from the page: posts of an older song are ignored
    this.port.onmessage = (e) => this.ready.then(() => this.command(e.data));
    this.ready = loadSongbox(options.processorOptions.module).then(
      (sb) => { this.sb = sb; this.port.postMessage({ type: 'ready' }); },
      (err) => this.port.postMessage({ type: 'error', message: String(err.message || err) }));
  }

  command(m) {
    if (m.type === 'load') {
      this.drop();
      this.id = m.id;
      try {
        this.song = this.sb.load(new Uint8Array(m.bytes), { rate: sampleRate });
      } catch (err) {
        this.port.postMessage({ type: 'error', id: m.id, message: err.message });
        return;
      }
      const s = this.song;
      this.levels = new Uint8Array(s.channels);
      this.notes = new Uint8Array(s.channels);
      this.playing = true;
      this.port.postMessage({ type: 'loaded', id: m.id, name: s.name, tracker: s.tracker, channels: s.channels });
    } else if (m.type === 'play') {
      this.playing = !!this.song;
    } else if (m.type === 'pause') {
      this.flush();
      this.playing = false;
    } else if (m.type === 'stop') {
      // Back to the start, under a new id: what was rendered before is not shown.
      this.count = 0;
      this.playing = false;
      this.id = m.id;
      if (this.song) this.song.seek(0, 0);
    }
  }

  drop() {
    this.count = 0;
    this.playing = false;
    if (this.song) this.song.free();
    this.song = null;
  }

  // Posts the marks gathered so far with the channels' levels and notes now.
  // postMessage copies them, so the same arrays serve the next batch.
  flush() {
    if (!this.count || !this.song) return;
    const s = this.song;
    for (let i = 0; i < this.levels.length; i++) {
      const c = s.channelNow(i);
      this.levels[i] = c.level;
      this.notes[i] = c.note;
    }
    this.port.postMessage({ type: 'pos', id: this.id, marks: this.marks.subarray(0, this.count * FIELDS),
      levels: this.levels, notes: this.notes });
    this.count = 0;
  }

  process(inputs, outputs) {
    const out = outputs[0];
    const left = out[0];
    const right = out[1] || left;
    if (!this.playing) return true; // outputs start silent
    const s = this.song;
    const n = s.render(this.mix);
    for (let i = 0; i < n; i++) {
      left[i] = this.mix[2 * i];
      right[i] = this.mix[2 * i + 1];
    }
    const k = this.count++ * FIELDS;
    this.marks[k] = currentFrame + QUANTUM;
    this.marks[k + 1] = s.order;
    this.marks[k + 2] = s.row;
    this.marks[k + 3] = s.timeMs;
    if (n < QUANTUM) {
      this.flush();
      this.playing = false;
      this.port.postMessage({ type: 'end', id: this.id });
    } else if (this.count * QUANTUM >= POST_FRAMES) {
      this.flush();
    }
    return true;
  }
}

registerProcessor('songbox', SongboxProcessor);
