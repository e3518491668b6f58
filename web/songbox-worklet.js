// The replayer on the audio thread, a song a node. The nodes of a context
// share this scope and one songbox.wasm, instantiated by the first from the
// compiled module it is given (a worklet cannot fetch), in which each song
// has an engine of its own: a page plays songs at once with a node each.
// Songs and commands come by the node's port.
// Back come the position after each 128-frame quantum, keyed by the
// context's frame at the quantum's end, so that the page can show what is
// heard rather than what was rendered; and the channels' levels and notes.
import { loadSongbox } from './songbox.js';

const QUANTUM = 128;
const POST = 16; // quanta a post: ~21 a second, so positions reach the page before they are heard

let songbox = null; // the instance's promise, the scope's as it outlives a node

class SongboxProcessor extends AudioWorkletProcessor {
  constructor({ processorOptions }) {
    super();
    this.song = null;
    this.playing = false;
    this.marks = new Float64Array(POST * 4); // [contextFrame, order, row, timeMs] a quantum
    this.count = 0;
    this.id = 0; // the page's id of the song, on every post
    this.ready = (songbox ??= loadSongbox(processorOptions.module)).then(
      (sb) => {
        this.sb = sb;
        this.port.postMessage({ type: 'ready' });
      },
      (err) => this.port.postMessage({ type: 'error', message: err.message }));
    this.port.onmessage = ({ data }) => this.ready.then(() => this.command(data));
  }

  command(m) {
    this.flush(); // what is rendered before a command is heard before it
    if (m.type === 'seek') return this.seek(m.order, m.row);
    if (m.type === 'volume') return this.control((s) => s.setVolume(m.volume));
    if (m.type === 'mute') return this.control((s) => s.setChannelMute(m.channel, m.muted));
    if (m.type === 'channelVolume') return this.control((s) => s.setChannelVolume(m.channel, m.volume));
    this.playing = m.type === 'play' && !!this.song;
    if (m.type === 'load') {
      this.song?.free();
      this.song = null;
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
    } else if (m.type === 'stop') {
      this.id = m.id;
      this.song?.seek(0, 0);
    } else if (m.type === 'free') { // its memory back to the shared instance
      this.song?.free();
      this.song = null;
    }
  }

  // A change that leaves the song playing or paused; a refusal is posted.
  control(change) {
    try {
      if (this.song) change(this.song);
    } catch (err) {
      this.port.postMessage({ type: 'error', id: this.id, message: err.message });
    }
  }

  // Playing or paused, the song goes on from row of order (a place outside
  // the song changes nothing). The position is posted at once, keyed by the
  // frame that the next quantum starts at (and after the last quantum's,
  // which ends there): a paused page shows it too.
  seek(order, row) {
    try {
      this.song.seek(order, row);
    } catch {
      return;
    }
    this.mark(currentFrame);
    this.flush();
  }

  // The song's position as of the context's frame.
  mark(frame) {
    const s = this.song;
    const k = this.count++ * 4;
    this.marks[k] = frame;
    this.marks[k + 1] = s.order;
    this.marks[k + 2] = s.row;
    this.marks[k + 3] = s.timeMs;
  }

  // Posts the marks so far and the channels now; postMessage copies the arrays.
  flush() {
    if (!this.count) return;
    const s = this.song;
    for (let i = 0; i < this.levels.length; i++) {
      const c = s.channelNow(i);
      this.levels[i] = c.level;
      this.notes[i] = c.note;
    }
    this.port.postMessage({ type: 'pos', id: this.id, marks: this.marks.subarray(0, this.count * 4),
      levels: this.levels, notes: this.notes });
    this.count = 0;
  }

  process(inputs, [out]) {
    if (!this.playing) return true; // the output starts silent
    const s = this.song;
    const n = s.renderPlanar(out[0], out[1]);
    this.mark(currentFrame + QUANTUM);
    if (n < QUANTUM) {
      this.flush();
      this.playing = false;
      this.port.postMessage({ type: 'end', id: this.id });
    } else if (this.count === POST) this.flush();
    return true;
  }
}

registerProcessor('songbox', SongboxProcessor);
