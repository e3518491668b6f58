// Run by tests/web_npm_test.py from the folder the npm package is installed
// in: the controls a game uses, held against songbox-render's samples and
// the C API. A volume set between two renders is heard from the next frame
// rendered: before it the samples are songbox-render's, bit for bit, during
// its 5 ms slide each lies between the full sample and the scaled one, and
// after it each is the full one scaled, within one step (both are rounded);
// at 1 nothing changes. A volume set before the first render holds from the
// first frame, and the volume reads back as the library keeps it. A channel
// muted from the start takes its voices out of the mix and nothing else: the
// song is the sum of the song with it muted and the song with all others
// muted, within a step for each rounding (at a quarter of the volume, so
// that nothing clips); at half its volume its half is added; every channel
// muted is silence; muted and unmuted again, or set to 1 again, nothing
// changes. (A voice's gains are whole numbers, truncated when scaled, and
// its ramps follow them: half a channel is half of it as a least-squares
// factor, within a few per cent, not sample for sample.) Muted mid-song, it is
// out within 50 ms: before, the samples are the song's, after, those of the
// song muted from the start. The speed,
// tempo and loop count of a song that plays twice follow the C API's block
// for block (songbox_position_timeline's). Prints one JSON array of {what,
// fault}, fault null where the case holds.
//
//   node npm_controls.mjs MODULE.xm SONGBOX_RENDER SONGBOX_POSITION_TIMELINE
import { spawnSync } from 'node:child_process';
import { readFile } from 'node:fs/promises';
import { loadSongbox } from 'songbox';

const RATE = 44100;                    // frames per second, a load's and songbox-render's default
const FRAMES = 2 * RATE;               // how much of the song each volume case renders
const AT_FRAME = 30011;                // where a volume is set: inside a block, between two calls
const BLOCKS_BEFORE = 1000;            // frames a call up to it, and after it: neither divides the other
const BLOCKS_AFTER = 777;
const SLIDE_FRAMES = RATE * 5 / 1000;  // a volume change's slide, 5 ms
const PCM16_SCALE = 32768;             // the floats are the 16-bit samples over this
const PCM16_MIN = -32768;
const PCM16_MAX = 32767;
const VOLUME_UNIT = 65536;             // the library keeps a volume in steps of 1 / this
const TIMELINE_BLOCK_FRAMES = 441;     // 10 ms: within a row of any tempo
const RAW_LIMIT_BYTES = 1 << 29;
const LAYER_VOLUME = 0.25;             // the song's volume in the channel cases: no sum clips
const ROUNDING_STEPS = 2;              // a sum of two renders against one: each rounded once
const SCALE_TOLERANCE = 0.02;          // a channel's scale as measured, against the one set
const RESIDUE_SHARE = 0.05;            // what the scale leaves unexplained, against the channel's energy
const CHANNEL_HEARD_FRAMES = RATE * 50 / 1000;  // a channel's change is in the mix by then

const [module, render, timelineTool] = process.argv.slice(2);
const bytes = await readFile(module);
const sb = await loadSongbox();

function run(command, args) {
  const ran = spawnSync(command, args, { maxBuffer: RAW_LIMIT_BYTES });
  if (ran.status !== 0) throw new Error(`${command} ${args.join(' ')}: status ${ran.status}: ${ran.stderr}`);
  return ran.stdout;
}

// songbox-render's first FRAMES frames of the module, raw 16-bit.
const full = (() => {
  const raw = run(render, [module, '-o', '-', '--format', 'raw']);
  return new Int16Array(raw.buffer, raw.byteOffset, raw.length >> 1).subarray(0, FRAMES * 2);
})();

// frames of song into one array of Type, count frames a call.
function renderInto(song, Type, frames, count) {
  const samples = new Type(frames * 2);
  for (let at = 0; at < frames;) at += song.render(samples.subarray(at * 2, Math.min(at + count, frames) * 2));
  return samples;
}

// The first FRAMES frames of the song with the volume set between the frames before at and those from it.
function renderWithVolumeAt(volume, at, Type) {
  const song = sb.load(bytes);
  const before = renderInto(song, Type, at, BLOCKS_BEFORE);
  song.setVolume(volume);
  const after = renderInto(song, Type, FRAMES - at, BLOCKS_AFTER);
  song.free();
  const samples = new Type(FRAMES * 2);
  samples.set(before);
  samples.set(after, at * 2);
  return samples;
}

// Where samples (16-bit, or floats taken back to 16-bit) first leave what the
// volume set at frame at, sliding there over slide frames, makes of the full
// samples, or null.
function volumeFault(samples, volume, at, slide = SLIDE_FRAMES) {
  const scale = samples instanceof Float32Array ? PCM16_SCALE : 1;
  const step = 1 + volume;  // each side is rounded once: within a step of the output's size
  for (let k = 0; k < samples.length; ++k) {
    const got = samples[k] * scale;
    const frame = (k >> 1) - at;
    const wanted = Math.min(Math.max(full[k] * volume, PCM16_MIN), PCM16_MAX);
    const [low, high] = frame < 0 ? [full[k], full[k]]
      : frame < slide ? [Math.min(full[k], wanted) - step, Math.max(full[k], wanted) + step]
        : [wanted - step, wanted + step];
    if (!(got >= low && got <= high)) return `frame ${k >> 1} channel ${k & 1}: ${got}, not in ${low}..${high}`;
  }
  if (volume === 1 && samples.some((v, k) => v * scale !== full[k])) return 'at volume 1 not songbox-render\'s bit for bit';
  return null;
}

// A volume set before the first render: the first frames are at it already, with no slide.
function volumeBeforeStart(volume) {
  const song = sb.load(bytes);
  song.setVolume(volume);
  const samples = renderInto(song, Int16Array, FRAMES, BLOCKS_BEFORE);
  song.free();
  return volumeFault(samples, volume, 0, 0);
}

// What song.volume reads after setVolume(volume): the volume in the library's steps, rounded down.
function volumeReadBack(volume) {
  const song = sb.load(bytes);
  const initial = song.volume;
  song.setVolume(volume);
  const kept = song.volume;
  song.free();
  const expected = Math.floor(volume * VOLUME_UNIT) / VOLUME_UNIT;
  return initial === 1 && kept === expected ? null : `read ${initial} after the load and ${kept} after, not 1 and ${expected}`;
}

// Two passes (repeat count 1) in blocks of 10 ms: [timeMs, order, row,
// speed, tempo, loopCount] after each block, as the C API gives them; the
// loop count goes from 0 to 1 to 2.
function speedTempoAndLoops() {
  const expected = JSON.parse(run(timelineTool, [module, '1', String(TIMELINE_BLOCK_FRAMES)])).timeline;
  const song = sb.load(bytes, { repeatCount: 1 });
  const block = new Float32Array(TIMELINE_BLOCK_FRAMES * 2);
  const got = [];
  while (song.render(block) > 0) got.push([song.timeMs, song.order, song.row, song.speed, song.tempo, song.loopCount]);
  song.free();
  for (let k = 0; k < Math.max(got.length, expected.length); ++k) {
    if (String(got[k]) !== String(expected[k])) return `after block ${k}: ${got[k]}, the C API's ${expected[k]}`;
  }
  const loops = new Set(got.map((position) => position[5]));
  return [0, 1, 2].every((count) => loops.has(count)) ? null : `the loop count took only ${[...loops]}`;
}

// The first FRAMES frames of the song, 16-bit, at volume, with set(song)
// made before the first render, and change(song) after the first `at`.
function layered(volume, set, at = FRAMES, change = () => {}) {
  const song = sb.load(bytes);
  song.setVolume(volume);
  set(song);
  const samples = new Int16Array(FRAMES * 2);
  samples.set(renderInto(song, Int16Array, at, BLOCKS_BEFORE));
  change(song);
  samples.set(renderInto(song, Int16Array, FRAMES - at, BLOCKS_AFTER), at * 2);
  song.free();
  return samples;
}

function channelsBut(song, kept, set) {
  for (let c = 0; c < song.channels; ++c) if (c !== kept) set(c);
}

const channelCount = (() => {
  const song = sb.load(bytes);
  const count = song.channels;
  song.free();
  return count;
})();
const layerFull = layered(LAYER_VOLUME, () => {});
const channels = Array.from({ length: channelCount }, (_, c) => c);

// The factor that whole - rest is of alone, by least squares, and the
// share of alone's energy that it leaves unexplained.
function scaleOf(whole, rest, alone) {
  let [cross, energy] = [0, 0];
  alone.forEach((a, i) => { cross += (whole[i] - rest[i]) * a; energy += a * a; });
  const factor = cross / energy;
  let residue = 0;
  alone.forEach((a, i) => { residue += (whole[i] - rest[i] - factor * a) ** 2; });
  return [factor, residue / energy];
}

// Where whole first leaves parts[0] + factor x parts[1] by more than the steps, or null.
function sumFault(whole, parts, factor, steps) {
  const k = whole.findIndex((v, i) => !(Math.abs(v - parts[0][i] - factor * parts[1][i]) <= steps));
  return k < 0 ? null : `frame ${k >> 1} channel ${k & 1}: ${whole[k]}, not ${parts[0][k]} + ${factor} x ${parts[1][k]}`;
}

// Channel muted, or at volume, from the start: the song without it, plus
// volume times it alone; the case needs the channel heard in the frames.
function channelLayer(channel, volume) {
  const alone = layered(LAYER_VOLUME, (song) => channelsBut(song, channel, (c) => song.setChannelMute(c, true)));
  const set = volume === 0 ? (song) => song.setChannelMute(channel, true)
    : (song) => song.setChannelVolume(channel, volume);
  const without = layered(LAYER_VOLUME, set);
  if (alone.every((v) => v === 0)) return firstSampleFault(without, layerFull, 'a channel silent here');
  if (volume === 0) return sumFault(layerFull, [without, alone], 1, ROUNDING_STEPS);
  const rest = layered(LAYER_VOLUME, (song) => song.setChannelMute(channel, true));
  const [factor, residue] = scaleOf(without, rest, alone);
  return Math.abs(factor - volume) <= SCALE_TOLERANCE && residue <= RESIDUE_SHARE ? null
    : `the channel is at ${factor} of itself alone, ${residue} of it unexplained`;
}

function firstSampleFault(got, want, what) {
  const k = got.findIndex((v, i) => v !== want[i]);
  return k < 0 ? null : `${what}: frame ${k >> 1} channel ${k & 1}: ${got[k]}, not ${want[k]}`;
}

// Settings that come back to where they were: the song as it was, bit for bit.
function channelsRestored(set) {
  return firstSampleFault(layered(1, set), full, 'not songbox-render\'s');
}

const HEARD_SAMPLE = (AT_FRAME + CHANNEL_HEARD_FRAMES) * 2;
// The song muted from the start, channel by channel; and the channels heard once a mute at AT_FRAME is.
const mutedFromStart = channels.map((c) => layered(LAYER_VOLUME, (song) => song.setChannelMute(c, true)));
const heardLate = channels.filter((c) => mutedFromStart[c].subarray(HEARD_SAMPLE)
  .some((v, k) => v !== layerFull[HEARD_SAMPLE + k]));

// Channel muted at frame AT_FRAME: the song's frames before, the song muted from the start's once it is heard.
function channelMutedMidSong(channel) {
  if (channel === undefined) return 'no channel sounds after the mute: the case shows nothing';
  const got = layered(LAYER_VOLUME, () => {}, AT_FRAME, (song) => song.setChannelMute(channel, true));
  return firstSampleFault(got.subarray(0, AT_FRAME * 2), layerFull, 'before the mute')
    ?? firstSampleFault(got.subarray(HEARD_SAMPLE), mutedFromStart[channel].subarray(HEARD_SAMPLE),
      'once the mute is heard');
}

const VOLUMES = [1, 0, 0.5, 0.25, 2, 1 / 256, 4];

const cases = [
  ...VOLUMES.map((volume) => [`setVolume(${volume}) at frame ${AT_FRAME}, 16-bit`,
    () => volumeFault(renderWithVolumeAt(volume, AT_FRAME, Int16Array), volume, AT_FRAME)]),
  ...[0.5, 1].map((volume) => [`setVolume(${volume}) at frame ${AT_FRAME}, floats`,
    () => volumeFault(renderWithVolumeAt(volume, AT_FRAME, Float32Array), volume, AT_FRAME)]),
  ...[0, 0.5].map((volume) => [`setVolume(${volume}) before the first render`, () => volumeBeforeStart(volume)]),
  ...[4, 0.3, 1 / 3, 0].map((volume) => [`volume after setVolume(${volume})`, () => volumeReadBack(volume)]),
  ['speed, tempo and loopCount over two passes, as the C API gives them', speedTempoAndLoops],
  ...channels.map((c) => [`setChannelMute(${c}, true): the song less channel ${c} alone`, () => channelLayer(c, 0)]),
  ...[0, channelCount - 1].map((c) => [`setChannelVolume(${c}, 0.5): half of channel ${c} alone`,
    () => channelLayer(c, 0.5)]),
  ['every channel muted: silence', () => {
    const silent = layered(1, (song) => channelsBut(song, -1, (c) => song.setChannelMute(c, true)));
    return silent.every((v) => v === 0) ? null : 'a sample is not 0';
  }],
  ['every channel muted and unmuted, at volume 0.5 and at 1 again: as before', () => channelsRestored((song) => {
    channelsBut(song, -1, (c) => song.setChannelMute(c, true));
    channelsBut(song, -1, (c) => song.setChannelVolume(c, 0.5));
    channelsBut(song, -1, (c) => song.setChannelMute(c, false));
    channelsBut(song, -1, (c) => song.setChannelVolume(c, 1));
  })],
  [`setChannelMute(c, true) at frame ${AT_FRAME}, c the first channel heard after it: out within 50 ms`,
    () => channelMutedMidSong(heardLate[0])],
];

console.log(JSON.stringify(cases.map(([what, check]) => ({ what, fault: check() }))));
