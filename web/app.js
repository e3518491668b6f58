// The page: a playlist of XM files played by the songbox worklet, showing
// the position being heard and the pattern around it.
import { loadSongbox } from './songbox.js';

const $ = (id) => document.getElementById(id);
const list = []; // {file, bytes, title, error}
let cur = -1;
let state = 'stopped'; // or 'loading', 'playing', 'paused'
let ctx, node, engine, bars, meters;
let id = 0; // of the song in the worklet, which tags its posts with it
let marks = []; // [contextFrame, order, row, timeMs] after each rendered quantum, oldest first
let chans = []; // [contextFrame, levels, notes] of each post
let shown = [];
// The page's own instance of the wasm, and the song being played loaded in it
// again: its patterns are read here, never from the audio thread.
let sb, score;
let lines = []; // of the pattern view, the row heard in the middle
let cache = new Map(); // a row's markup by pattern * 256 + row, for the song in score
let drawn; // what the view shows, as that key
const ROWS_SHOWN = 15; // lines in the pattern view
const MIDDLE = ROWS_SHOWN >> 1;

// The console player's status line, field for field.
const pad = (v, w) => String(v).padStart(w);
const statusLine = ([, o = 0, r = 0, ms = 0]) =>
  `ord ${pad(o, 2)} row ${pad(r, 2)} seconds ${pad(((ms >>> 0) * Math.fround(0.001)).toFixed(2), 5)} ${r % 8 ? '    ' : 'TICK'}`;
const noteName = (n) => (n > 0 && n < 97 ? 'C-C#D-D#E-F-F#G-G#A-A#B-'.substr((n - 1) % 12 * 2, 2) + ((n - 1) / 12 | 0) : n === 97 ? '===' : '...');
const VOLUME_EFFECTS = '-+DUSVPLRM'; // volume column bytes 0x60..0xff, by their high digit
const hex = (v, w = 2) => v.toString(16).toUpperCase().padStart(w, '0');

// A cell as FastTracker 2 shows it, `C-4 01 40 A0F`, with `...` and `--` for
// the fields left empty. The volume column shows a volume as 00..40, its
// effects as a letter and a digit: - + slide down and up, D U fine slides,
// S V vibrato speed and depth, P panning, L R panning slides, M portamento.
// Each field that is there has its own element, for its colour.
const cellMarkup = ({ note, instrument, volume, effect, param }) =>
  `${note ? `<em>${noteName(note)}</em>` : '...'} ${instrument ? `<i>${hex(instrument)}</i>` : '--'} ${
    volume < 16 ? '--' : `<u>${volume < 96 ? hex(volume - 16) : VOLUME_EFFECTS[(volume >> 4) - 6] + hex(volume & 15, 1)}</u>`} ${
    effect || param ? `<s>${effect < 36 ? effect.toString(36).toUpperCase() : '?'}${hex(param)}</s>` : '...'}`;

// A line of the view: the row's number, then a column a channel.
function rowMarkup(pattern, row) {
  const key = pattern * 256 + row;
  let m = cache.get(key);
  if (!m) {
    m = `<b>${String(row).padStart(2, '0').padStart(3)}</b>`;
    for (let c = 0; c < score.channels; c++) m += ' ' + cellMarkup(score.cell(pattern, row, c));
    cache.set(key, m);
  }
  return m;
}

// The rows of the order's pattern around row, which stands in the middle.
function drawRows(order, row) {
  const p = score ? score.orderPattern(order) : -1;
  const key = p * 256 + row;
  if (key === drawn) return;
  drawn = key;
  const rows = p < 0 ? 0 : score.patternRows(p);
  lines.forEach((d, i) => {
    const r = row + i - MIDDLE;
    d.innerHTML = r >= 0 && r < rows ? rowMarkup(p, r) : '';
  });
}

function startEngine() {
  // On a user gesture, at the player's rate unless the browser insists on its own.
  ctx = new AudioContext({ sampleRate: 44100 });
  if (ctx.sampleRate !== 44100) $('note').textContent = `Playing at ${ctx.sampleRate} Hz, the rate of this browser's audio.`;
  return Promise.all([
    fetch('songbox.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)),
    ctx.audioWorklet.addModule('songbox-worklet.js'),
  ]).then(async ([module]) => {
    sb = await loadSongbox(module);
    await new Promise((resolve, reject) => {
      node = new AudioWorkletNode(ctx, 'songbox', { outputChannelCount: [2], processorOptions: { module } });
      node.port.onmessage = ({ data }) => (data.type === 'ready' ? resolve() : data.id ? fromWorklet(data) : reject(data));
      node.connect(ctx.destination);
    });
  });
}

function fromWorklet(m) {
  if (m.id !== id) return; // from a song since left or stopped
  const it = list[cur];
  if (m.type === 'pos') {
    for (let i = 0; i < m.marks.length; i += 4) marks.push(m.marks.subarray(i, i + 4));
    chans.push([m.marks.at(-4), m.levels, m.notes]);
    // Drops what has been heard here too: a hidden page draws no frames.
    at(marks, heard());
    at(chans, heard());
  } else if (m.type === 'loaded') {
    $('title').textContent = it.title = m.name.trim() || it.file;
    $('tracker').textContent = `${m.tracker.trim() || 'Unknown tracker'} · ${m.channels} channels · ${it.file}`;
    channels(m.channels);
    setState('playing');
  } else if (m.type === 'error') {
    $('error').textContent = `${it.file}: ${(it.error = m.message)}`;
    cur + 1 < list.length ? play(cur + 1) : setState('stopped');
  } else if (m.type === 'end') {
    cur + 1 < list.length ? play(cur + 1) : stop();
  }
}

async function play(i) {
  if (!list[i]) return;
  engine ||= startEngine();
  ctx.resume();
  try {
    await engine;
  } catch (err) {
    $('error').textContent = `The player did not start: ${err.message}`;
    return;
  }
  cur = i;
  score?.free();
  score = null;
  try {
    score = sb.load(list[i].bytes);
  } catch {} // the worklet tells why
  cache = new Map();
  reset('loading');
  const bytes = list[i].bytes.slice(0);
  node.port.postMessage({ type: 'load', id: ++id, bytes }, [bytes]);
}

function toggle() {
  if (state === 'loading') return;
  if (state === 'playing') {
    node.port.postMessage({ type: 'pause' });
    setState('paused');
  } else if (cur >= 0 && !list[cur].error) {
    ctx.resume();
    node.port.postMessage({ type: 'play' });
    setState('playing');
  } else play(Math.max(cur, 0));
}

// To the first row of the order d after the one heard, the first and the
// last order as far as it goes.
function seek(d) {
  if ((state === 'playing' || state === 'paused') && score) {
    const order = Math.max(0, Math.min((shown[1] ?? 0) + d, score.songLength - 1));
    node.port.postMessage({ type: 'seek', order, row: 0 });
  }
}

function stop() {
  if (cur < 0 || !node) return;
  node.port.postMessage({ type: 'stop', id: ++id });
  reset('stopped');
}

function reset(s) {
  marks = [];
  chans = [];
  shown = [];
  setState(s);
}

function setState(s) {
  state = s;
  $('playicon').setAttribute('d', s === 'playing' ? 'M6 5h4v14H6zM14 5h4v14h-4z' : 'M8 5v14l11-7z');
  $('list').replaceChildren(...list.map((it, i) => {
    const li = document.createElement('li');
    li.className = (i === cur ? 'now ' : '') + (it.error ? 'bad' : '');
    li.textContent = `${i + 1}. ${it.title || it.file}`;
    if (it.error) li.append(Object.assign(document.createElement('small'), { textContent: it.error }));
    li.onclick = () => play(i);
    return li;
  }));
}

async function add(files) {
  const first = list.length;
  $('error').textContent = '';
  for (const f of files) list.push({ file: f.name, bytes: await f.arrayBuffer() });
  if (state === 'playing' || state === 'loading') setState(state);
  else play(first);
}

// The last entry [frame, ...] at or before frame f; the ones before it are dropped.
function at(entries, f) {
  let i = 0;
  while (entries[i + 1]?.[0] <= f) i++;
  entries.splice(0, i);
  return entries[0]?.[0] <= f && entries[0];
}

// The context's frame reaching the ears now: its clock less its own
// buffering and the output's latency.
const heard = () => (ctx.currentTime - ctx.baseLatency - (ctx.outputLatency || 0)) * ctx.sampleRate;

// A bar and the note playing for each channel, above its column of the
// pattern; the lines of the pattern.
function channels(n) {
  $('meters').innerHTML = '<div><i><b></b></i><span></span></div>'.repeat(n);
  bars = [...$('meters').children];
  meters = new Float32Array(n);
  $('rows').innerHTML = '<div></div>'.repeat(ROWS_SHOWN);
  lines = [...$('rows').children];
  lines[MIDDLE].className = 'now';
  drawn = null;
}

function frame() {
  requestAnimationFrame(frame);
  const playing = state === 'playing';
  let c;
  if (playing || state === 'paused') {
    const f = heard();
    const m = at(marks, f);
    // Just past the newest mark while playing, the next ones are on their
    // way: time runs on. Long past it, the song was paused there.
    const ahead = m && playing && !marks[1] && f - m[0] < 4096 ? ((f - m[0]) * 1000) / ctx.sampleRate : 0;
    if (m) shown = [0, m[1], m[2], m[3] + ahead];
    c = playing && at(chans, f);
  }
  $('status').textContent = statusLine(shown);
  drawRows(shown[1] ?? 0, shown[2] ?? 0);
  bars.forEach((d, i) => {
    // Levels are linear; their square roots move as loudness does. Bars fall slowly.
    const v = (meters[i] = Math.max(c ? Math.sqrt(c[1][i] / 127) : 0, meters[i] * 0.92));
    d.firstChild.firstChild.style.height = `${100 - v * 100}%`;
    if (c) d.lastChild.textContent = noteName(c[2][i]);
    d.className = v > 0.1 ? 'on' : '';
  });
}

$('files').onchange = (e) => {
  add([...e.target.files]);
  e.target.value = ''; // so that picking the same file again is a change too
};
$('play').onclick = toggle;
$('stop').onclick = stop;
$('next').onclick = () => play(cur + 1);
$('prev').onclick = () => play(cur - 1);
// Whatever has the focus: space plays and pauses even on a button just
// clicked (the page's default is prevented, the button's click with it).
const keys = {
  ' ': toggle, ArrowLeft: () => seek(-1), ArrowRight: () => seek(1), n: () => play(cur + 1), p: () => play(cur - 1),
};
addEventListener('keydown', (e) => {
  const k = !(e.ctrlKey || e.altKey || e.metaKey) && keys[e.key];
  if (k) {
    e.preventDefault();
    k();
  }
});
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('drop', (e) => (e.preventDefault(), add([...e.dataTransfer.files])));
channels(8);
frame();
