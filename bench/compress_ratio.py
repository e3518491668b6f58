#!/usr/bin/env python3
"""How small songbox's coder makes things, beside xz, gzip and lz4.

Usage:

    bench/compress_ratio.py BUILD_DIR [--check]

Inputs: the default song, the compo players' code (the .text section of the
Windows template songbox-template.exe and of the Linux player songbox in
BUILD_DIR/tiny, or in SONGBOX_TINY_DIR when it is set, with songbox's x86 branch filter before our coder)
and every module of the corpus (../shared/corpus). Prints a Markdown table:
bytes of each input raw, by our coder, by `xz --format=raw
--lzma1=preset=9e`, `gzip -9` and `lz4 -12`, ours against xz, and the time
our decoder takes over it.

With --check, only the song and the code are measured, and the exit status
is 1 if ours is more than 3 % above xz on any of them.
"""
import os
import subprocess
import sys
import tempfile
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT.parent / 'shared' / 'corpus'
DEFAULT_SONG = CORPUS / 'ballz__finalman-quickie.xm'
ALLOWED_ABOVE_XZ = 0.03

OTHER_CODERS = {
    'xz': ['xz', '--format=raw', '--lzma1=preset=9e', '-c'],
    'gzip': ['gzip', '-9', '-n', '-c'],
    'lz4': ['lz4', '-12', '-c'],
}


def compressed_size(command, path):
    run = subprocess.run(command + [str(path)], stdout=subprocess.PIPE, check=True)
    return len(run.stdout)


def code_section(player, objcopy, work):
    out = Path(work) / (player.name + '.text')
    subprocess.run([objcopy, '-O', 'binary', '--only-section=.text', str(player), str(out)], check=True)
    return out


def ours(build, paths, code):
    command = [str(Path(build) / 'bench' / 'compress_sizes')] + (['--code'] if code else []) + [str(p) for p in paths]
    rows = {}
    for line in subprocess.run(command, stdout=subprocess.PIPE, check=True, text=True).stdout.splitlines():
        name, _, packed, milliseconds = line.rsplit(' ', 3)
        rows[name] = (int(packed), float(milliseconds))
    return rows


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    build = Path(sys.argv[1])
    check = '--check' in sys.argv[2:]
    if not DEFAULT_SONG.exists():
        print(f'compress_ratio: no corpus at {CORPUS}; skipped')
        return 77
    with tempfile.TemporaryDirectory(prefix='songbox-ratio-') as work:
        tiny = Path(os.environ.get('SONGBOX_TINY_DIR') or build / 'tiny')
        code = [('the Windows player\'s code', code_section(tiny / 'songbox-template.exe',
                                                          'x86_64-w64-mingw32-objcopy', work)),
                ('the Linux player\'s code', code_section(tiny / 'songbox', 'objcopy', work))]
        data = [('the default song', DEFAULT_SONG)]
        if not check:
            data += [(p.name, p) for p in sorted(CORPUS.glob('*.xm')) if p != DEFAULT_SONG]
        measured = {**ours(build, [p for _, p in code], True), **ours(build, [p for _, p in data], False)}
        print('| input | bytes | ours | xz | gzip | lz4 | ours against xz | decoding (ms) |')
        print('|---|---:|---:|---:|---:|---:|---:|---:|')
        over = []
        for name, path in code + data:
            packed, milliseconds = measured[str(path)]
            others = {coder: compressed_size(command, path) for coder, command in OTHER_CODERS.items()}
            against = packed / others['xz'] - 1
            if against > ALLOWED_ABOVE_XZ:
                over.append(name)
            print(f'| {name} | {os.path.getsize(path):,} | {packed:,} | {others["xz"]:,} | {others["gzip"]:,} | '
                  f'{others["lz4"]:,} | {against:+.1%} | {milliseconds:.2f} |')
    if check and over:
        print(f'compress_ratio: more than {ALLOWED_ABOVE_XZ:.0%} above xz on: {", ".join(over)}', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main())
