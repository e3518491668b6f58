// The page: a playlist of XM files played through the songbox worklet, and a
// display of the position being heard.
const $ = (id) => document.getElementById(id);
const list = []; // {file, bytes, title, error}
let cur = -1;
let state = 'stopped'; // 'loading' | 'playing' | 'paused' | 'stopped'
let ctx, node, engine;
let songId = 0; // the worklet tags its posts with it; posts of another id are stale
let marks = []; // [contextFrame, order, row, timeMs] after each rendered quantum, oldest first
let chans = []; // [contextFrame, levels, notes] of each post
let shown = [0, 0, 0, 0];
let meters = new Float32Array(0);
let notes = new Uint8Array(0);

// The console player's status line, field for field.
const pad = (v, w) => String(v).padStart(w);
const statusLine = (o, r, ms) =>
  `ord ${pad(o, 2)} row ${pad(r, 2)} seconds ${pad(((ms >>> 0) * Math.fround(0.001)).toFixed(2), 5)} ${r % 8 ? '    ' : 'TICK'}`;
const NAMES = ['C-', 'C#', 'D-', 'D#', 'E-', 'F-', 'F#', 'G-', 'G#', 'A-', 'A#', 'B-'];
const noteName = (n) => (n > 0 && n < 97 ? NAMES[(n - 1) % 12] + Math.floor((n - 1) / 12) : n === 97 ? '===' : '···');

function startEngine() {
  // Made on a user gesture, at the rate the player mixes at unless the browser insists on its own.
  ctx = new AudioContext({ sampleRate: 44100 });
  if (ctx.sampleRate !== 44100) $('note').textContent = `Playing at ${ctx.sampleRate} Hz: this browser's audio runs at that rate.`;
  return Promise.all([
    fetch('songbox.wasm').then((r) => r.arrayBuffer()).then((b) => WebAssembly.compile(b)),
    ctx.audioWorklet.addModule('songbox-worklet.js'),
  ]).then(([module]) => new Promise((resolve, reject) => {
    node = new AudioWorkletNode(ctx, 'songbox', { outputChannelCount: [2], processorOptions: { module } });
    node.port.onmessage = (e) => (e.data.type === 'ready' ? resolve() : e.data.id ? fromWorklet(e.data) : reject(new Error(e.data.message)));
    node.connect(ctx.destination);
  }));
}

function fromWorklet(m) {
  if (m.id !== songId) return;
  if (m.type === 'pos') {
    for (let i = 0; i < m.marks.length; i += 4) marks.push(m.marks.subarray(i, i + 4));
    chans.push([m.marks[m.marks.length - 4], m.levels, m.notes]);
  } else if (m.type === 'loaded') {
    const it = list[cur];
    it.title = m.name.trim() || it.file;
    $('title').textContent = it.title;
    $('tracker').textContent = `${m.tracker.trim() || 'Unknown tracker'} · ${m.channels} channels · ${it.file}`;
    meters = new Float32Array(m.channels);
    notes = new Uint8Array(m.channels);
    setState('playing');
  } else if (m.type === 'error') {
    list[cur].error = m.message;
    $('error').textContent = `${list[cur].file}: ${m.message}`;
    cur + 1 < list.length ? play(cur + 1) : setState('stopped');
  } else if (m.type === 'end') {
    cur + 1 < list.length ? play(cur + 1) : stop();
  }
}

async function play(i) {
  if (i < 0 || i >= list.length) return;
  if (!engine) engine = startEngine();
  if (ctx.state !== 'running') ctx.resume();
  try {
    await engine;
  } catch (err) {
    $('error').textContent = `The player did not start: ${err.message}`;
    return;
  }
  cur = i;
  reset();
  setState('loading');
  const bytes = list[i].bytes.slice(0);
  node.port.postMessage({ type: 'load', id: ++songId, bytes }, [bytes]);
}

function toggle() {
  if (state === 'playing') {
    node.port.postMessage({ type: 'pause' });
    setState('paused');
  } else if ((state === 'paused' || state === 'stopped') && cur >= 0 && !list[cur].error) {
    ctx.resume();
    node.port.postMessage({ type: 'play' });
    setState('playing');
  } else if (state !== 'loading') play(Math.max(cur, 0));
}

function stop() {
  if (!node || cur < 0) return;
  node.port.postMessage({ type: 'stop', id: ++songId });
  reset();
  setState('stopped');
}

function reset() {
  marks = [];
  chans = [];
  shown = [0, 0, 0, 0];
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
  if (list.length === first) return;
  if (state === 'playing' || state === 'loading') setState(state);
  else play(first);
}

// The last entry [frame, ...] at or before frame f; the ones before it are dropped.
function at(entries, f) {
  while (entries.length > 1 && entries[1][0] <= f) entries.shift();
  return entries.length && entries[0][0] <= f ? entries[0] : null;
}

function frame() {
  requestAnimationFrame(frame);
  if (ctx && (state === 'playing' || state === 'paused')) {
    // The context frame reaching the ears now: the context's clock, less
    // its own buffering and the output's latency.
    const f = (ctx.currentTime - ctx.baseLatency - (ctx.outputLatency || 0)) * ctx.sampleRate;
    const m = at(marks, f);
    if (m) {
      // Just past the newest mark while playing, the next ones are still on
      // their way: time runs on. Long past it, the song was paused there.
      const ahead = state === 'playing' && marks.length === 1 && f - m[0] < 4096 ? f - m[0] : 0;
      shown = [m[0], m[1], m[2], m[3] + (ahead * 1000) / ctx.sampleRate];
    }
    const c = at(chans, f);
    if (c && state === 'playing') {
      for (let i = 0; i < meters.length; i++) meters[i] = Math.max(c[1][i] / 127, meters[i] * 0.92);
      notes = c[2];
    }
  }
  if (state !== 'playing') meters.forEach((v, i) => (meters[i] = v * 0.92));
  $('status').textContent = statusLine(shown[1], shown[2], Math.floor(shown[3]));
  drawMeters();
}

function drawMeters() {
  const cv = $('meters');
  const dpr = devicePixelRatio || 1;
  const W = Math.round(cv.clientWidth * dpr);
  const H = Math.round(cv.clientHeight * dpr);
  if (cv.width !== W || cv.height !== H) Object.assign(cv, { width: W, height: H });
  const g = cv.getContext('2d');
  g.clearRect(0, 0, W, H);
  const n = meters.length || 8;
  const gap = 4 * dpr;
  const w = (W - gap * (n + 1)) / n;
  const label = w > 22 * dpr ? 18 * dpr : 0;
  const top = 10 * dpr;
  const h = H - top - label - 8 * dpr;
  const grad = g.createLinearGradient(0, top + h, 0, top);
  grad.addColorStop(0, '#1f8f7c');
  grad.addColorStop(0.6, '#39d0b4');
  grad.addColorStop(0.85, '#f5b942');
  grad.addColorStop(1, '#f2667a');
  g.font = `${11 * dpr}px "DejaVu Sans Mono", monospace`;
  g.textAlign = 'center';
  for (let i = 0; i < n; i++) {
    const x = gap + i * (w + gap);
    const v = meters[i] || 0;
    g.fillStyle = '#151b24';
    g.fillRect(x, top, w, h);
    g.fillStyle = grad;
    g.fillRect(x, top + h * (1 - v), w, h * v);
    if (label) {
      g.fillStyle = v > 0.02 ? '#d7dde6' : '#4a5360';
      g.fillText(noteName(notes[i] || 0), x + w / 2, H - 8 * dpr);
    }
  }
}

$('files').onchange = (e) => {
  add([...e.target.files]);
  e.target.value = ''; // the same file picked again is a change too
};
$('play').onclick = toggle;
$('stop').onclick = stop;
$('next').onclick = () => play(cur + 1);
$('prev').onclick = () => play(cur - 1);
addEventListener('keydown', (e) => e.code === 'Space' && e.target === document.body && (e.preventDefault(), toggle()));
addEventListener('dragover', (e) => (e.preventDefault(), document.body.classList.add('drag')));
addEventListener('dragleave', () => document.body.classList.remove('drag'));
addEventListener('drop', (e) => {
  e.preventDefault();
  document.body.classList.remove('drag');
  add([...e.dataTransfer.files]);
});
frame();
