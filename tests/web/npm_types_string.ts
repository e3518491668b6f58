// A TypeScript program that passes a string where a module's bytes belong:
// tests/web_npm_test.py has tsc refuse it, at the load and only there.
import { loadSongbox } from 'songbox';

const sb = await loadSongbox();
const song = sb.load('tune.xm');
song.free();
