#!/usr/bin/env python3
"""The size build of the player (make tiny).

  - build/tiny/songbox.exe (Windows, compressed whole with its song) and build/tiny/songbox
    (Linux, stripped, with its song compressed) stay within their size
    limits, and so does the Windows player with the song compressed alone
    (songbox-pack --compress song): a file that grows past its limit fails
    here, whatever made it grow;
  - the Linux one mixes with the scalar kernel only: SONGBOX_MIXER=scalar
    plays, any other kernel is refused with one line on standard error and
    status 3, before anything is printed on standard output.

Environment: SONGBOX_TINY_DIR, the directory of the two players;
SONGBOX_PACK, songbox-pack, and SONGBOX_SONG, their song, of which the
Windows player with the song compressed alone is made.
"""

import os
import subprocess
import sys
import tempfile
import unittest

WINDOWS_LIMIT = 20480       # bytes, in songbox-pack's default form, compressed whole
WINDOWS_SONG_LIMIT = 30720  # bytes, the song compressed alone
LINUX_LIMIT = 40960         # bytes, the song compressed
COMPO_LIMIT = 32768     # bytes, reported beside the sizes
MIXER_UNAVAILABLE = 3   # the player's status when SONGBOX_MIXER names a kernel it cannot run
RUN_TIMEOUT = 30        # seconds
ESC = b"\x1b"
NO_DEVICE = {"ALSA_CONFIG_PATH": os.devnull}  # ALSA finds no device: the player goes on without sound

TINY_DIR = os.environ.get("SONGBOX_TINY_DIR", "")


def tiny(name):
    return os.path.join(TINY_DIR, name)


def run_player(mixer):
    env = dict(os.environ, SONGBOX_MIXER=mixer, **NO_DEVICE)
    return subprocess.run([tiny("songbox")], input=ESC, capture_output=True, env=env, timeout=RUN_TIMEOUT)


def song_form_windows_player(work):
    """The Windows player songbox-pack makes of SONGBOX_SONG with the song compressed alone."""
    player = os.path.join(work, "songbox-song.exe")
    run = subprocess.run([os.environ["SONGBOX_PACK"], "--compress", "song", os.environ["SONGBOX_SONG"],
                          "-o", player], capture_output=True, timeout=RUN_TIMEOUT)
    if run.returncode != 0:
        raise AssertionError(f"songbox-pack failed ({run.returncode}): {run.stderr.decode(errors='replace')}")
    return player


class SizeTest(unittest.TestCase):
    def test_each_player_within_its_limit(self):
        with tempfile.TemporaryDirectory(prefix="songbox-tiny-") as work:
            players = (("songbox.exe", tiny("songbox.exe"), WINDOWS_LIMIT),
                       ("songbox.exe, the song compressed alone", song_form_windows_player(work), WINDOWS_SONG_LIMIT),
                       ("songbox, the song compressed", tiny("songbox"), LINUX_LIMIT))
            for name, path, limit in players:
                with self.subTest(player=name):
                    size = os.path.getsize(path)
                    print(f"\n{name}: {size} bytes (limit {limit}, compo limit {COMPO_LIMIT})", file=sys.stderr)
                    self.assertLessEqual(size, limit)


class MixerChoiceTest(unittest.TestCase):
    def test_scalar_plays(self):
        run = run_player("scalar")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertTrue(run.stdout.startswith(b"Press any ESC to quit\n"), run.stdout)

    def test_other_kernels_are_refused(self):
        cases = (
            ("avx2", b"songbox: SONGBOX_MIXER=avx2: this build has the scalar kernel only (it can run: scalar)\n"),
            ("sse2", b"songbox: SONGBOX_MIXER=sse2: this build has the scalar kernel only (it can run: scalar)\n"),
            ("fastest", b"songbox: SONGBOX_MIXER=fastest: no such mixing kernel "
                        b"(known: scalar sse2 avx2 avx512)\n"),
        )
        for mixer, line in cases:
            with self.subTest(mixer=mixer):
                run = run_player(mixer)
                self.assertEqual((run.returncode, run.stdout, run.stderr), (MIXER_UNAVAILABLE, b"", line))


if __name__ == "__main__":
    if not TINY_DIR or not os.environ.get("SONGBOX_PACK") or not os.environ.get("SONGBOX_SONG"):
        sys.exit("SONGBOX_TINY_DIR must name the directory of the size build's players, "
                 "SONGBOX_PACK songbox-pack and SONGBOX_SONG their song")
    unittest.main(verbosity=2)
