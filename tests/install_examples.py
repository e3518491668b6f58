#!/usr/bin/env python3
"""The installed library, used as a program outside this tree uses it.

The build is installed into a temporary prefix (cmake --install: nothing is
rebuilt); examples/play and examples/render are built against that prefix as
projects of their own through find_package(songbox), and examples/render once
more through pkg-config and a plain compiler call. Then:
  - the library defines no global name but its songbox_ calls;
  - render_to_wav, pulling the song in 512-frame callbacks, writes byte for
    byte the frames the installed songbox-render writes for the same module;
    the pkg-config build writes the same file;
  - play_module ends with status 3 and one line on standard error when no
    sound device opens (an ALSA configuration whose default PCM names a card
    that does not exist), and with 1 for a file that is not there;
  - on the real-time sink (with-audio-sink from SONGBOX_SHARED_DIR/tools)
    play_module plays: status 0, and the sink heard the song's first second
    exactly as songbox-render renders it. That part is a test of its own
    (argument "sink"), run alone as the other sound tests are; it exits 77
    (skipped) when the sink is not there or cannot set up a server.
"""

import os
import shlex
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from wav_frames import FRAME_BYTES, RATE, first_sounding_frame, read_frames  # noqa: E402

RENDER_SECONDS = 3           # length of the rendered comparison
PLAY_SECONDS = 2.5           # how long play_module plays on the sink
COMPARED_PLAY_FRAMES = RATE  # the first second of sound the sink heard
STEP_TIMEOUT = 300           # seconds for any one command: generous on a loaded machine
EXIT_NO_DEVICE = 3           # play_module's status when the device does not open
EXIT_LOAD_FAILED = 1
SINK_SETUP_FAILED = 125      # with-audio-sink: no server or capture, command not run

BUILD_DIR = os.environ["SONGBOX_BUILD_DIR"]
SOURCE_DIR = os.environ["SONGBOX_SOURCE_DIR"]
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")
CXX = os.environ.get("CXX", "c++")
LIBDIR = os.environ.get("SONGBOX_LIBDIR", "lib")
SONG = os.path.join(SOURCE_DIR, "assets", "finalman-quickie.xm")
NO_DEVICE_ALSA_CONFIG = "pcm.!default { type hw card 99 }\nctl.!default { type hw card 99 }\n"


def run(command, env=None, check=True):
    result = subprocess.run(command, capture_output=True, text=True, timeout=STEP_TIMEOUT,
                            env=env)
    if check and result.returncode != 0:
        raise AssertionError(f"{shlex.join(command)} ended with {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result


def sink_tool():
    shared = os.environ.get("SONGBOX_SHARED_DIR", "")
    path = os.path.join(shared, "tools", "with-audio-sink")
    return path if shared and os.access(path, os.X_OK) else None


class Installed(unittest.TestCase):
    """The build installed into a temporary prefix, with songbox-render's
    rendering of the song as the reference."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-install-")
        cls.prefix = os.path.join(cls.work.name, "prefix")
        run([CMAKE, "--install", BUILD_DIR, "--prefix", cls.prefix])
        cls.reference = os.path.join(cls.work.name, "reference.wav")
        run([os.path.join(cls.prefix, "bin", "songbox-render"), SONG, "-o", cls.reference,
             "--seconds", str(RENDER_SECONDS)])

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def build_example(cls, name, program):
        build = os.path.join(cls.work.name, name)
        run([CMAKE, "-S", os.path.join(SOURCE_DIR, "examples", name), "-B", build,
             f"-DCMAKE_PREFIX_PATH={cls.prefix}", f"-DCMAKE_CXX_COMPILER={CXX}",
             "-DCMAKE_BUILD_TYPE=Release"])
        run([CMAKE, "--build", build])
        return os.path.join(build, program)

    def path(self, name):
        return os.path.join(self.work.name, name)


class InstalledLibraryTest(Installed):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.play = cls.build_example("play", "play_module")
        cls.render = cls.build_example("render", "render_to_wav")

    def render_with(self, program, out):
        run([program, SONG, out, str(RENDER_SECONDS)])
        frames = read_frames(out)
        self.assertEqual(len(frames), RENDER_SECONDS * RATE * FRAME_BYTES)
        return frames

    def test_library_defines_no_names_but_its_calls(self):
        """A program linking the library keeps names such as channels free."""
        static = os.path.join(self.prefix, LIBDIR, "libsongbox.a")
        if os.path.exists(static):
            listing = run(["nm", "-g", "--defined-only", static]).stdout
        else:
            listing = run(["nm", "-D", "--defined-only", os.path.join(self.prefix, LIBDIR, "libsongbox.so")]).stdout
        names = [fields[2] for fields in map(str.split, listing.splitlines()) if len(fields) == 3]
        self.assertIn("songbox_render", names)
        # A shared library also shares the C++ runtime's vague-linkage symbols (_ZT...).
        self.assertEqual([name for name in names if not name.startswith(("songbox_", "_ZT"))], [])

    def test_render_example_writes_what_songbox_render_writes(self):
        frames = self.render_with(self.render, self.path("example.wav"))
        reference = read_frames(self.reference)
        self.assertGreaterEqual(len(reference), len(frames))
        self.assertIsNotNone(first_sounding_frame(frames), "the example rendered silence")
        self.assertTrue(frames == reference[:len(frames)],
                        "render_to_wav's frames differ from songbox-render's")

    def test_render_example_through_pkg_config(self):
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(self.prefix, LIBDIR, "pkgconfig"))
        flags = run(["pkg-config", "--cflags", "--libs", "--static", "songbox"], env=env).stdout.split()
        program = self.path("render_to_wav_pc")
        # The run path finds a shared library outside the system's directories.
        rpath = "-Wl,-rpath," + os.path.join(self.prefix, LIBDIR)
        run([CXX, "-std=c++17", "-o", program,
             os.path.join(SOURCE_DIR, "examples", "render", "render_to_wav.cpp"), *flags, rpath])
        frames = self.render_with(program, self.path("pkg-config.wav"))
        self.assertTrue(frames == self.render_with(self.render, self.path("cmake.wav")),
                        "the pkg-config build renders other frames than the CMake build")

    def test_play_example_without_device_or_file(self):
        config = self.path("no-device.conf")
        with open(config, "w") as f:
            f.write(NO_DEVICE_ALSA_CONFIG)
        env = dict(os.environ, ALSA_CONFIG_PATH=config)
        result = run([self.play, SONG, "1"], env=env, check=False)
        self.assertEqual(result.returncode, EXIT_NO_DEVICE, result.stderr)
        self.assertIn("play_module: cannot play: the sound device does not open", result.stderr)

        result = run([self.play, self.path("missing.xm"), "1"], check=False)
        self.assertEqual(result.returncode, EXIT_LOAD_FAILED, result.stderr)
        self.assertIn("missing.xm: No such file or directory", result.stderr)



class PlayOnSinkTest(Installed):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.play = cls.build_example("play", "play_module")

    def test_play_example_on_the_sink(self):
        tool = sink_tool()
        capture = self.path("capture.wav")
        result = run([tool, capture, "--", self.play, SONG, str(PLAY_SECONDS)], check=False)
        if result.returncode == SINK_SETUP_FAILED:
            self.skipTest("with-audio-sink could not set up a sound server: " + result.stderr)
        self.assertEqual(result.returncode, 0, result.stderr)
        heard = read_frames(capture)
        reference = read_frames(self.reference)
        start, song_start = first_sounding_frame(heard), first_sounding_frame(reference)
        self.assertIsNotNone(start, "the sink heard nothing")
        compared = COMPARED_PLAY_FRAMES * FRAME_BYTES
        heard = heard[start * FRAME_BYTES:][:compared]
        self.assertEqual(len(heard), compared, "the sink heard less than a second")
        self.assertTrue(heard == reference[song_start * FRAME_BYTES:][:compared],
                        "the sink heard other samples than songbox-render renders")


SKIPPED = 77  # CTest's SKIP_RETURN_CODE for the sink test

if __name__ == "__main__":
    if sys.argv[1:] == ["sink"]:
        if not sink_tool():
            print("skipped: no with-audio-sink under SONGBOX_SHARED_DIR/tools")
            sys.exit(SKIPPED)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(PlayOnSinkTest)
    else:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(InstalledLibraryTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped else 0)
