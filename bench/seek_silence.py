#!/usr/bin/env python3
"""The silence a seek leaves on a real-time sink: songbox-play plays a song in a
pseudo-terminal, its right arrow moves it to the next order a few times, and
the capture is searched for runs of silence (every sample 0) while the song
sounds. A seek that starts the device afresh leaves one run a seek; one that
refills the ring in place leaves none.

    bench/seek_silence.py BUILD [--seeks N]

The song is made here: one note held on a looped square wave through eight
orders, so that the song itself is never silent.

Needs the sink of ../shared/tools/with-audio-sink.
"""

import argparse
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import struct
import time
import wave

HERE = os.path.dirname(os.path.abspath(__file__))
SHARED_TOOLS = os.path.join(HERE, "..", "..", "shared", "tools")
RIGHT_ARROW = b"\x1b[C"
QUIT_KEY = b"q"
LEAD_IN_SECONDS = 2.0    # the song sounds before the first seek
SEEK_EVERY_SECONDS = 1.5
SHORTEST_GAP_MS = 2.0    # a run of zeros shorter than this is a zero crossing, not a gap


ORDERS = 8
ROWS = 64
SQUARE_FRAMES = 32    # one period of the sample, looped
SQUARE_LEVEL = 100    # of 127
NOTE_C4 = 49


def held_note_xm():
    """An XM module whose one channel sounds all the time."""
    header = b"Extended Module: " + b"held note".ljust(20, b"\0") + b"\x1a" + b"songbox bench".ljust(20, b"\0")
    header += struct.pack("<HIHHHHHHHH", 0x0104, 276, ORDERS, 0, 2, 1, 1, 1, 6, 125)
    header += bytes(256)  # every order plays pattern 0
    cells = bytes([NOTE_C4, 1, 0, 0, 0]) + bytes([0x80]) + bytes([0x80]) * (2 * ROWS - 2)
    pattern = struct.pack("<IBHH", 9, 0, ROWS, len(cells)) + cells
    instrument = struct.pack("<I", 263) + b"square".ljust(22, b"\0") + bytes([0]) + struct.pack("<HI", 1, 40)
    instrument += bytes(96 + 96 + 1 + 1 + 3 + 3 + 1 + 1 + 4) + struct.pack("<H", 0) + bytes(22)
    frames = [SQUARE_LEVEL if i < SQUARE_FRAMES // 2 else -SQUARE_LEVEL for i in range(SQUARE_FRAMES)]
    sample = struct.pack("<IIIBbBBbB", SQUARE_FRAMES, 0, SQUARE_FRAMES, 64, 0, 1, 128, 0, 0)
    sample += b"square".ljust(22, b"\0")
    previous, deltas = 0, bytearray()
    for value in frames:
        deltas.append((value - previous) & 0xFF)
        previous = value
    return header + pattern + instrument + sample + bytes(deltas)


def capture(build, song, seeks, wav_path):
    """Runs songbox-play on the sink and presses the right arrow seeks times."""
    sink = os.path.join(SHARED_TOOLS, "with-audio-sink")
    player = os.path.join(build, "songbox-play")
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(sink, [sink, wav_path, "--", player, "--no-view", song])
    shown = bytearray()

    def read_for(seconds):
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select([fd], [], [], max(0.0, end - time.time()))
            if not ready:
                continue
            try:
                shown.extend(os.read(fd, 4096))
            except OSError:
                return False
        return True

    read_for(LEAD_IN_SECONDS)
    for _ in range(seeks):
        os.write(fd, RIGHT_ARROW)
        read_for(SEEK_EVERY_SECONDS)
    os.write(fd, QUIT_KEY)
    read_for(10)
    os.waitpid(pid, 0)
    orders = [int(n) for n in re.findall(rb"ord\s+(\d+)", bytes(shown))]
    return max(orders, default=0)


def silent_runs(wav_path):
    """Runs of all-zero frames between the first and the last sound, in ms."""
    with wave.open(wav_path, "rb") as wav:
        rate = wav.getframerate()
        data = wav.readframes(wav.getnframes())
    frames = [data[i:i + 4] for i in range(0, len(data), 4)]
    zero = b"\0\0\0\0"
    sounding = [i for i, f in enumerate(frames) if f != zero]
    if not sounding:
        return rate, []
    runs, start = [], None
    for i in range(sounding[0], sounding[-1] + 1):
        if frames[i] == zero:
            start = i if start is None else start
        elif start is not None:
            runs.append((i - start) * 1000.0 / rate)
            start = None
    return rate, [ms for ms in runs if ms >= SHORTEST_GAP_MS]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seeks", type=int, default=4)
    args = parser.parse_args()
    if not os.path.exists(os.path.join(SHARED_TOOLS, "with-audio-sink")):
        print("seek_silence: no ../shared/tools/with-audio-sink; skipped")
        return 0
    with tempfile.TemporaryDirectory() as folder:
        wav_path = os.path.join(folder, "capture.wav")
        song = os.path.join(folder, "held-note.xm")
        with open(song, "wb") as out:
            out.write(held_note_xm())
        reached = capture(args.build, song, args.seeks, wav_path)
        _, runs = silent_runs(wav_path)
    total = sum(runs)
    print(f"seek_silence: {args.seeks} seeks (order {reached} reached), {len(runs)} silent runs of {SHORTEST_GAP_MS} ms or more, "
          f"{total:.1f} ms in all: {', '.join(f'{ms:.1f}' for ms in runs) or 'none'}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
