#!/usr/bin/env python3
"""The songbox player on a real-time sound server.

build/songbox plays under with-audio-sink (SONGBOX_SHARED_DIR/tools) for about
three seconds and is stopped with ESC through its standard input, a pipe that
stays open. Then:
  - it ended with status 0 and printed nothing on standard error;
  - the time on its status line kept pace with the clock (the line shows what
    is audible, so it starts near 0 even though the ring is two seconds ahead);
  - the sink heard the song for as long as the player played;
  - what it heard is, sample for sample, what songbox-render renders of the
    same song, from the song's first frame on.
Exits 77 (skipped) when with-audio-sink is not there or cannot set up a server.

SONGBOX_PLAYER plays another build of the player (its song SONGBOX_SONG).
With SONGBOX_PACK (songbox-pack) and SONGBOX_PACK_SONG (a corpus module's
file name), the player is first made by songbox-pack --linux from that module,
stored compressed (--compress song), and must sound as songbox-render renders
the module.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

from player_driver import ESC, START_TIMEOUT, PlayerRun, build_dir, player_path
from wav_frames import FRAME_BYTES, RATE, first_sounding_frame, frame_count, last_sounding_frame, read_frames

PLAY_SECONDS = 3.0
SKIPPED = 77              # CTest's SKIP_RETURN_CODE for this test
SINK_SETUP_FAILED = 125   # with-audio-sink: no server or capture, command not run
# The time shown may lag the clock by about 5 percent (each block's time is
# counted in whole milliseconds, rounded down) plus a block or a poll. The
# clock's side is known within bounds (player_driver), which these are held to.
SHOWN_TIME_MIN_RATIO = 0.9
SHOWN_TIME_SLACK = 0.35   # seconds
PLAYED_SLACK = 0.25       # seconds between the time played and the sound captured
DEVICE_LATENCY = 0.25     # seconds the device may hold beyond what is audible: ALSA's
                          # buffer of 200 ms and the server's few tens
CAPTURE_END_MARGIN = 0.05 # seconds at the end of the sound left out of the comparison


def sink_tool():
    shared = os.environ.get("SONGBOX_SHARED_DIR", "")
    path = os.path.join(shared, "tools", "with-audio-sink")
    return path if shared and os.access(path, os.X_OK) else None


def pack_song_path():
    """The corpus module that SONGBOX_PACK_SONG names, or None without one."""
    name = os.environ.get("SONGBOX_PACK_SONG")
    path = os.path.join(os.environ.get("SONGBOX_SHARED_DIR", ""), "corpus", name or "")
    return path if name and os.path.isfile(path) else None


def packed_player(work):
    """The Linux player songbox-pack makes of SONGBOX_PACK_SONG, compressed,
    in work; SONGBOX_SONG names that module from then on."""
    song = pack_song_path()
    player = os.path.join(work, "packed-player")
    run = subprocess.run([os.environ["SONGBOX_PACK"], "--linux", "--compress", "song", song, "-o", player],
                         capture_output=True)
    if run.returncode != 0:
        raise AssertionError(f"songbox-pack failed ({run.returncode}): {run.stderr.decode(errors='replace')}")
    os.environ["SONGBOX_SONG"] = song
    return player


class PlayerOnSoundServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-audio-")
        cls.capture_path = os.path.join(cls.work.name, "capture.wav")
        program = packed_player(cls.work.name) if os.environ.get("SONGBOX_PACK") else player_path()
        run = PlayerRun([program], stdin="pipe",
                        wrapper=[sink_tool(), cls.capture_path, "--"])
        try:
            first = run.wait_for_lines(1, timeout=START_TIMEOUT * 2)
            player = run.child_running(program)
            # The banner comes with the first line, just after the device started.
            run.run_for(PLAY_SECONDS - (time.monotonic() - first.arrived))
            run.send(ESC)
            cls.ended_by = run.wait_for_end_of(player)
            cls.status = run.wait_exit()
        except AssertionError:
            if run.process.poll() == SINK_SETUP_FAILED:
                print("SKIP: with-audio-sink could not set up a sound server: "
                      + run.errors.decode(errors="replace"))
                cls.work.cleanup()
                sys.exit(SKIPPED)
            raise
        finally:
            run.stop()
        cls.player = run
        cls.first = first

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_ends_cleanly_after_escape(self):
        self.assertEqual(self.status, 0, self.player.describe())
        self.assertEqual(self.player.errors, b"", self.player.describe())

    def test_shown_time_keeps_pace_with_the_clock(self):
        last = self.player.lines[-1]
        # Between the first status line and the last, at least and at most.
        least = last.not_before - self.first.arrived
        most = last.arrived - self.first.not_before
        self.assertGreater(last.seconds, 0.0, "the time did not move: is the device playing?")
        self.assertGreaterEqual(last.seconds, SHOWN_TIME_MIN_RATIO * least - SHOWN_TIME_SLACK,
                                f"{least:.2f} s or more after the start")
        self.assertLessEqual(last.seconds, most + SHOWN_TIME_SLACK,
                             f"{most:.2f} s or less after the start: ahead of what is audible")
        self.assertLess(self.first.seconds, SHOWN_TIME_SLACK, "starts from the song's start")

    def captured_song(self):
        """The capture, the rendered song, and the capture frame where the song starts."""
        capture = read_frames(self.capture_path)
        seconds = int(self.played_seconds()[1]) + 2
        render_path = os.path.join(self.work.name, "render.wav")
        render_tool = os.path.join(build_dir(), "songbox-render")
        song = os.environ["SONGBOX_SONG"]
        status = os.spawnv(os.P_WAIT, render_tool,
                           [render_tool, song, "-o", render_path, "--seconds", str(seconds)])
        self.assertEqual(status, 0, "songbox-render failed")
        render = read_frames(render_path)
        capture_first = first_sounding_frame(capture)
        render_first = first_sounding_frame(render)
        self.assertIsNotNone(capture_first, "the capture is silent")
        self.assertIsNotNone(render_first, "the rendered song is silent")
        song_start = capture_first - render_first
        self.assertGreaterEqual(song_start, 0)
        return capture, render, song_start

    def played_seconds(self):
        """(at least, at most): from the device start to the stop. The start
        comes just before the first status line, and before it by no more than
        the line shows as audible and the device holds beyond that; the stop
        comes after the line feed that ends the pause after the last status
        line, and before the player has ended (with-audio-sink records a tail
        of silence after that)."""
        stop_not_before = self.player.written(self.player.lines[-1].end)[0]
        start_not_before = self.first.not_before - self.first.seconds - DEVICE_LATENCY
        return stop_not_before - self.first.arrived, self.ended_by - start_not_before

    def test_capture_holds_the_song_for_as_long_as_it_played(self):
        capture, _, song_start = self.captured_song()
        heard = (last_sounding_frame(capture) + 1 - song_start) / RATE
        least, most = self.played_seconds()
        self.assertGreaterEqual(heard, least - PLAYED_SLACK,
                                f"heard {heard:.2f} s of {least:.2f} s or more played")
        self.assertLessEqual(heard, most + PLAYED_SLACK,
                             f"heard {heard:.2f} s of {most:.2f} s or less played")

    def test_capture_is_the_rendered_song(self):
        capture, render, song_start = self.captured_song()
        end = last_sounding_frame(capture) + 1 - int(CAPTURE_END_MARGIN * RATE)
        count = min(end - song_start, frame_count(render))
        self.assertGreater(count, RATE, "at least a second to compare")
        heard = capture[song_start * FRAME_BYTES:(song_start + count) * FRAME_BYTES]
        rendered = render[:count * FRAME_BYTES]
        if heard != rendered:
            differing = [i for i in range(count)
                         if heard[i * FRAME_BYTES:(i + 1) * FRAME_BYTES]
                         != rendered[i * FRAME_BYTES:(i + 1) * FRAME_BYTES]]
            first = differing[0]
            self.fail(f"{len(differing)} of {count} frames differ, the first at song frame {first} "
                      f"({first / RATE:.3f} s): heard {heard[first * FRAME_BYTES:][:FRAME_BYTES].hex()}, "
                      f"rendered {rendered[first * FRAME_BYTES:][:FRAME_BYTES].hex()}")


if __name__ == "__main__":
    if sink_tool() is None:
        print("SKIP: with-audio-sink not found under SONGBOX_SHARED_DIR/tools "
              "(the shared directory is absent)")
        sys.exit(SKIPPED)
    if os.environ.get("SONGBOX_PACK") and pack_song_path() is None:
        print("SKIP: the corpus module SONGBOX_PACK_SONG names is not under SONGBOX_SHARED_DIR/corpus")
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
