#!/usr/bin/env python3
"""The installed library, used as a program outside this tree uses it.

The build is installed into a temporary prefix (cmake --install: nothing is
rebuilt); examples/play and examples/render are built against that prefix as
projects of their own through find_package(songbox). Then:
  - the libraries define no global name but their songbox_ calls: the static
    one in its symbol table, the shared one, libsongbox.so.0 by its SONAME,
    in its dynamic symbols (nm -D), which need the C++ run-time, ALSA and
    libm themselves;
  - a C program (tests/linking/render_raw.c) and a C++ one
    (examples/render) link with a plain compiler call and pkg-config, the
    shared library (ldd resolves libsongbox.so.0 in the prefix) and the
    static one (ldd finds no libsongbox), and render what songbox-render
    renders;
  - so does tests/linking as a CMake project of LANGUAGES C, with
    songbox::songbox (shared) and songbox::songbox_static;
  - render_to_wav, pulling the song in 512-frame callbacks, writes byte for
    byte the frames the installed songbox-render writes for the same module;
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
from linked_programs import LINKINGS, exported_names, link_flags, loaded_songbox  # noqa: E402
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
CC = os.environ.get("CC", "cc")
LIBDIR = os.environ.get("SONGBOX_LIBDIR", "lib")
SONG = os.path.join(SOURCE_DIR, "assets", "finalman-quickie.xm")
C_PROGRAM = os.path.join(SOURCE_DIR, "tests", "linking", "render_raw.c")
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

    @property
    def libdir(self):
        return os.path.join(self.prefix, LIBDIR)

    def test_libraries_define_no_names_but_their_calls(self):
        """A program linking either library keeps names such as channels free."""
        listing = run(["nm", "-g", "--defined-only", os.path.join(self.libdir, "libsongbox.a")]).stdout
        static_names = [fields[2] for fields in map(str.split, listing.splitlines()) if len(fields) == 3]
        shared_names = exported_names(os.path.join(self.libdir, "libsongbox.so.0"))
        for library, names in (("libsongbox.a", static_names), ("libsongbox.so.0", shared_names)):
            with self.subTest(library=library):
                self.assertIn("songbox_render", names)
                self.assertEqual([name for name in names if not name.startswith("songbox_")], [])
        self.assertEqual(sorted(static_names), sorted(shared_names))

    def test_shared_library_by_its_soname_needs_what_it_links(self):
        dynamic = run(["readelf", "-d", os.path.join(self.libdir, "libsongbox.so")]).stdout
        self.assertIn("Library soname: [libsongbox.so.0]", dynamic)
        for needed in ("libstdc++.so.6", "libm.so.6", "libasound.so.2"):
            self.assertIn(f"Shared library: [{needed}]", dynamic)
        self.assertEqual(os.path.realpath(os.path.join(self.libdir, "libsongbox.so")),
                         os.path.realpath(os.path.join(self.libdir, "libsongbox.so.0")))

    def assert_linked(self, program, linking):
        """The program loads the prefix's libsongbox.so.0, or none when static."""
        loaded = loaded_songbox(program)
        if linking == "shared":
            self.assertIsNotNone(loaded, f"{program} loads no libsongbox")
            self.assertEqual(loaded[0], "libsongbox.so.0")
            self.assertEqual(os.path.dirname(loaded[1]), self.libdir)
        else:
            self.assertIsNone(loaded, f"{program}, linked statically, loads {loaded}")

    def assert_renders_reference(self, frames):
        self.assertEqual(len(frames), RENDER_SECONDS * RATE * FRAME_BYTES)
        self.assertTrue(frames == read_frames(self.reference)[:len(frames)],
                        "the program renders other frames than songbox-render")

    def test_programs_linked_with_pkg_config(self):
        """A C and a C++ program, shared and static, each rendering the song."""
        programs = [  # language, compiler and source, its output as frames
            ("c", [CC, "-std=c99", C_PROGRAM], lambda path: open(path, "rb").read()),
            ("c++", [CXX, "-std=c++17", os.path.join(SOURCE_DIR, "examples", "render", "render_to_wav.cpp")],
             read_frames),
        ]
        for language, compile_command, frames_of in programs:
            for linking in LINKINGS:
                with self.subTest(language=language, linking=linking):
                    program = self.path(f"pkg-config-{language}-{linking}")
                    run([*compile_command, "-o", program, *link_flags(self.libdir, linking)])
                    self.assert_linked(program, linking)
                    out = self.path(f"pkg-config-{language}-{linking}.out")
                    run([program, SONG, out, str(RENDER_SECONDS)])
                    self.assert_renders_reference(frames_of(out))

    def test_c_project_with_find_package(self):
        """tests/linking, a CMake project of LANGUAGES C, with either target."""
        for linking in LINKINGS:
            with self.subTest(linking=linking):
                build = self.path(f"cmake-c-{linking}")
                run([CMAKE, "-S", os.path.join(SOURCE_DIR, "tests", "linking"), "-B", build,
                     f"-DCMAKE_PREFIX_PATH={self.prefix}", f"-DCMAKE_C_COMPILER={CC}",
                     f"-DLINK_STATIC={'ON' if linking == 'static' else 'OFF'}"])
                run([CMAKE, "--build", build])
                program = os.path.join(build, "render_raw")
                self.assert_linked(program, linking)
                out = self.path(f"cmake-c-{linking}.raw")
                run([program, SONG, out, str(RENDER_SECONDS)])
                with open(out, "rb") as f:
                    self.assert_renders_reference(f.read())

    def test_render_example_writes_what_songbox_render_writes(self):
        frames = self.render_with(self.render, self.path("example.wav"))
        reference = read_frames(self.reference)
        self.assertGreaterEqual(len(reference), len(frames))
        self.assertIsNotNone(first_sounding_frame(frames), "the example rendered silence")
        self.assertTrue(frames == reference[:len(frames)],
                        "render_to_wav's frames differ from songbox-render's")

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
