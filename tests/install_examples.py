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
examples/sdl2 is built the same way when the build found SDL2 (libsdl2-dev):
  - game_music ends with 3 without a sound device and 1 for a missing file;
  - on the sink at 48000 Hz, through SDL's ALSA driver, SDL opens the device
    at 48000 and the sink hears the song's first second exactly as
    songbox-render renders it at that rate; with a scripted seek to an
    order, it hears the song from the start up to a callback, then the
    render from that order on. Those are a test of their own (argument
    "sdl2-sink"), run alone, exiting 77 when the sink cannot be set up.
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
SDL_SINK_RATE = 48000        # frames per second: the sink's, so not the library's default
SDL_SEEK_AT = 1              # seconds after the sound starts game_music seeks
SDL_SEEK_ORDER = 9           # where to: forward, into another pattern than order 0's
SDL_SEEK_PLAY_SECONDS = 3    # how long game_music plays when it seeks
SDL_SEEK_RENDER_SECONDS = 2  # of the reference from the seek's order on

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


def sdl2_found():
    return os.environ.get("SONGBOX_SDL2_EXAMPLE") == "ON"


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

    @unittest.skipUnless(sdl2_found(), "the build found no SDL2 (libsdl2-dev)")
    def test_sdl2_example_without_device_or_file(self):
        program = self.build_example("sdl2", "game_music")
        config = self.path("no-device.conf")
        with open(config, "w") as f:
            f.write(NO_DEVICE_ALSA_CONFIG)
        env = dict(os.environ, ALSA_CONFIG_PATH=config, SDL_AUDIODRIVER="alsa")
        result = run([program, SONG, "--seconds", "1"], env=env, check=False)
        self.assertEqual(result.returncode, EXIT_NO_DEVICE, result.stderr)
        self.assertIn("game_music: no sound device", result.stderr)

        result = run([program, self.path("missing.xm")], check=False)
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


class SdlOnSinkTest(Installed):
    """game_music on the sink through SDL's ALSA driver, which cannot tell
    the device's rate: the example asks for 48000, as the sink runs."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.program = cls.build_example("sdl2", "game_music")

    def render_at_sink_rate(self, name, *options):
        out = self.path(name)
        run([os.path.join(self.prefix, "bin", "songbox-render"), SONG, "-o", out,
             "--rate", str(SDL_SINK_RATE), *options])
        frames = read_frames(out, SDL_SINK_RATE)
        return frames[first_sounding_frame(frames) * FRAME_BYTES:]

    def play_on_sink(self, *options):
        """What the sink heard from the first sounding frame on, and stdout."""
        capture = self.path("sdl2-capture.wav")
        # The dummy video driver: a window that takes no keys, on any machine.
        env = dict(os.environ, SDL_AUDIODRIVER="alsa", SDL_VIDEODRIVER="dummy",
                   WITH_AUDIO_SINK_RATE=str(SDL_SINK_RATE))
        result = run([sink_tool(), capture, "--", self.program, SONG, *options], env=env, check=False)
        if result.returncode == SINK_SETUP_FAILED:
            self.skipTest("with-audio-sink could not set up a sound server: " + result.stderr)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertIn(f"game_music: alsa at {SDL_SINK_RATE} Hz", result.stderr)
        heard = read_frames(capture, SDL_SINK_RATE)
        start = first_sounding_frame(heard)
        self.assertIsNotNone(start, "the sink heard nothing")
        return heard[start * FRAME_BYTES:], result.stdout

    def test_sdl2_example_plays_at_the_sink_rate(self):
        heard, _ = self.play_on_sink("--seconds", str(PLAY_SECONDS))
        reference = self.render_at_sink_rate("sdl2-reference.wav", "--seconds", str(RENDER_SECONDS))
        compared = SDL_SINK_RATE * FRAME_BYTES
        self.assertEqual(len(heard[:compared]), compared, "the sink heard less than a second")
        self.assertTrue(heard[:compared] == reference[:compared],
                        "the sink heard other samples than songbox-render renders at 48000 Hz")

    def test_sdl2_example_seeks(self):
        heard, shown = self.play_on_sink("--seconds", str(SDL_SEEK_PLAY_SECONDS),
                                         "--seek-at", f"{SDL_SEEK_AT}:{SDL_SEEK_ORDER}")
        from_start = self.render_at_sink_rate("sdl2-reference.wav", "--seconds", str(RENDER_SECONDS))
        after_seek = self.render_at_sink_rate("sdl2-seek.wav", "--seconds", str(SDL_SEEK_RENDER_SECONDS),
                                              "--start", str(SDL_SEEK_ORDER))
        # The seek lands between two callbacks: a second of the render from the
        # order on must be heard whole, at a frame boundary.
        wanted = after_seek[:SDL_SINK_RATE * FRAME_BYTES]
        seek_at = heard.find(wanted)
        while seek_at > 0 and seek_at % FRAME_BYTES:
            seek_at = heard.find(wanted, seek_at + 1)
        self.assertGreater(seek_at, 0, "the sink did not hear a second of the song from the seek's order on")
        # Before it, the song from its start; the lock held during the seek may
        # have let the device run dry, which is heard as silence.
        before = heard[:seek_at].rstrip(b"\0")
        self.assertGreater(len(before), 0, "nothing heard before the seek")
        self.assertTrue(before == from_start[:len(before)],
                        "before the seek the sink heard other samples than the song from its start")
        self.assertIn(f"order {SDL_SEEK_ORDER:3d}", shown, "the position shown never reached the order")


SKIPPED = 77  # CTest's SKIP_RETURN_CODE for the sink tests

if __name__ == "__main__":
    if sys.argv[1:] == ["sink"]:
        if not sink_tool():
            print("skipped: no with-audio-sink under SONGBOX_SHARED_DIR/tools")
            sys.exit(SKIPPED)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(PlayOnSinkTest)
    elif sys.argv[1:] == ["sdl2-sink"]:
        if not sink_tool() or not sdl2_found():
            print("skipped: no with-audio-sink under SONGBOX_SHARED_DIR/tools, or no SDL2 in the build")
            sys.exit(SKIPPED)
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(SdlOnSinkTest)
    else:
        suite = unittest.defaultTestLoader.loadTestsFromTestCase(InstalledLibraryTest)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        sys.exit(1)
    sys.exit(SKIPPED if result.skipped else 0)
