#!/usr/bin/env python3
"""The size build of the player (make tiny).

  - build/tiny/songbox.exe (Windows, with its song) and build/tiny/songbox
    (Linux, stripped, with its song) stay within their size limits: a file
    that grows past its limit fails here, whatever made it grow;
  - the Linux one mixes with the scalar kernel only: SONGBOX_MIXER=scalar
    plays, any other kernel is refused with one line on standard error and
    status 3, before anything is printed on standard output.

Environment: SONGBOX_TINY_DIR, the directory of the two players.
"""

import os
import subprocess
import sys
import unittest

WINDOWS_LIMIT = 40960   # bytes: the 32-kilobyte compo limit is the aim, this the ceiling
LINUX_LIMIT = 49152     # bytes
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


class SizeTest(unittest.TestCase):
    def test_each_player_within_its_limit(self):
        for name, limit in (("songbox.exe", WINDOWS_LIMIT), ("songbox", LINUX_LIMIT)):
            with self.subTest(player=name):
                size = os.path.getsize(tiny(name))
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
    if not TINY_DIR:
        sys.exit("SONGBOX_TINY_DIR must name the directory of the size build's players")
    unittest.main(verbosity=2)
