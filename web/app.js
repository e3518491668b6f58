// The page: a playlist of XM files played by the songbox worklet, showing
// the position being heard.
const $ = (id) => document.getElementById(id);
const list = []; // {file, bytes, title, error}
let cur = -1;
let state = 'stopped'; // or 'loading', 'playing', 'paused'
let ctx, node, engine, bars, meters;
let id = 0; // of the song in the worklet, which tags its posts with it
let marks = []; // [contextFrame, order, row, timeMs] after each rendered quantum, oldest first
let chans = []; // [contextFrame, levels, notes] of each post
let shown = [];

// The console player's status line, field for field.
const pad = (v, w) => String(v).padStart(w);
const statusLine = ([, o = 0, r = 0, ms = 0]) =>
  `ord ${pad(o, 2)} row ${pad(r, 2)} seconds ${pad(((ms >>> 0) * Math.fround(0.001)).toFixed(2), 5)} ${r % 8 ? '    ' : 'TICK'}`;
const noteName = (n) => (n > 0 && n < 97 ? 'C-C#D-D#E-F-F#G-G#A-A#B-'.substr((n - 1) % 12 * 2, 2) + ((n - 1) / 12 | 0) : n === 97 ? '===' : '···');

function startEngine() {
  // On a user gesture, at the player's rate unless the browser insists on its own.
  ctx = new AudioContext({ sampleRate: 44100 });
  if (ctx.sampleRate !== 44100) $('note').textContent = `Playing at ${ctx.sampleRate} Hz, the rate of this browser's audio.`;
  return Promise.all([
    fetch('songbox.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)),
    ctx.audioWorklet.addModule('songbox-worklet.js'),
  ]).then(([module]) => new Promise((resolve, reject) => {
    node = new AudioWorkletNode(ctx, 'songbox', { outputChannelCount: [2], processorOptions: { module } });
    node.port.onmessage = ({ data }) => (data.type === 'ready' ? resolve() : data.id ? fromWorklet(data) : reject(data));
    node.connect(ctx.destination);
  }));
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

// A bar and the note playing for each channel.
function channels(n) {
  $('meters').innerHTML = '<div><i><b></b></i><span></span></div>'.repeat(n);
  bars = [...$('meters').children];
  meters = new Float32Array(n);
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
addEventListener('keydown', (e) => e.code === 'Space' && e.target === document.body && (e.preventDefault(), toggle()));
addEventListener('dragover', (e) => e.preventDefault());
addEventListener('drop', (e) => (e.preventDefault(), add([...e.dataTransfer.files])));
channels(8);
frame();
