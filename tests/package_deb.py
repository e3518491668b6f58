#!/usr/bin/env python3
"""The Debian package that `make package` builds.

CPack runs on the build's own configuration into a temporary directory (the
build's programs and library, nothing rebuilt). Then:
  - the package holds every installed program, the library, the headers, the
    CMake and pkg-config files, the README and the song's licence, under /usr;
  - its dependencies name ALSA's library (found by dpkg-shlibdeps);
  - unpacked with dpkg-deb -x, its programs run from there: songbox-info
    describes the song, songbox-render renders a second of it into a WAV.
"""

import glob
import os
import subprocess
import sys
import tempfile
import unittest
import wave

BUILD_DIR = os.environ["SONGBOX_BUILD_DIR"]
SOURCE_DIR = os.environ["SONGBOX_SOURCE_DIR"]
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
PROGRAMS = os.environ["SONGBOX_PROGRAMS"].split(",")
LIBDIR = os.environ.get("SONGBOX_LIBDIR", "lib")
SONG = os.path.join(SOURCE_DIR, "assets", "finalman-quickie.xm")
STEP_TIMEOUT = 300  # seconds for any one command
RATE = 44100        # frames per second


def run(command):
    result = subprocess.run(command, capture_output=True, text=True, timeout=STEP_TIMEOUT)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} ended with {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result.stdout


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-package-")
        run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
             "-B", cls.work.name])
        packages = glob.glob(os.path.join(cls.work.name, "*.deb"))
        if len(packages) != 1:
            raise AssertionError(f"cpack made {packages}, not one .deb")
        cls.package = packages[0]
        cls.root = os.path.join(cls.work.name, "root")
        run(["dpkg-deb", "-x", cls.package, cls.root])

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_contents(self):
        listed = set()
        for line in run(["dpkg-deb", "-c", self.package]).splitlines():
            listed.add(line.split()[-1].removeprefix("./"))
        expected = [f"usr/bin/{program}" for program in PROGRAMS] + [
            f"usr/{LIBDIR}/libsongbox.a",
            "usr/include/songbox/songbox.h",
            "usr/include/songbox/export.h",
            "usr/include/songbox/version.h",
            f"usr/{LIBDIR}/cmake/songbox/songboxConfig.cmake",
            f"usr/{LIBDIR}/cmake/songbox/songboxConfigVersion.cmake",
            f"usr/{LIBDIR}/cmake/songbox/songboxTargets.cmake",
            f"usr/{LIBDIR}/pkgconfig/songbox.pc",
            "usr/share/doc/songbox/README.md",
            "usr/share/doc/songbox/finalman-quickie.copyright",
        ]
        for path in expected:
            self.assertIn(path, listed)
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(self.root, "usr", "bin", program), os.X_OK), program)

    def test_dependencies(self):
        depends = run(["dpkg-deb", "-f", self.package, "Depends"])
        self.assertIn("libasound2", depends)

    def test_programs_run_from_the_package(self):
        bin_dir = os.path.join(self.root, "usr", "bin")
        info = run([os.path.join(bin_dir, "songbox-info"), SONG])
        self.assertIn("channels", info.lower())
        out = os.path.join(self.work.name, "second.wav")
        run([os.path.join(bin_dir, "songbox-render"), SONG, "-o", out, "--seconds", "1"])
        with wave.open(out, "rb") as wav:
            self.assertEqual((wav.getnchannels(), wav.getframerate()), (2, RATE))
            self.assertGreaterEqual(wav.getnframes(), RATE)
            self.assertTrue(wav.readframes(wav.getnframes()).strip(b"\0"), "a silent second")


if __name__ == "__main__":
    unittest.main(verbosity=2)
