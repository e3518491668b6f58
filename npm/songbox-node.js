// songbox.js for node, the package's entry there: node's fetch takes no
// file: URL, so the wasm is read from the disk instead. loadSongbox() reads
// songbox.wasm beside this file, and any other file: URL given as well;
// bytes, a compiled module and other URLs go to songbox.js as they are.
import { readFile } from 'node:fs/promises';
import { loadSongbox as loadFrom } from './songbox.js';

export * from './songbox.js'; // everything else as it is; this file's loadSongbox stands first

const BESIDE = new URL('songbox.wasm', import.meta.url);

function isFileUrl(source) {
  return source instanceof URL ? source.protocol === 'file:'
    : typeof source === 'string' && source.startsWith('file:');
}

export async function loadSongbox(source) {
  const wasm = source ?? BESIDE;
  return loadFrom(isFileUrl(wasm) ? await readFile(new URL(wasm)) : wasm);
}
