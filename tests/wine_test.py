#!/usr/bin/env python3
"""The Windows build under wine, held against the Linux build.

  - songbox-render.exe writes the same WAV bytes as the Linux songbox-render
    for every corpus module (30 s each), and again for a few modules with each
    mixing kernel forced; songbox-info.exe prints the same text.
  - songbox.exe plays on a real-time sound server through wine's ALSA driver,
    its keyboard a pseudo-terminal: ESC twice ends it with status 0 (wine turns
    a lone ESC into a key with code 0), it prints the banner and the status
    lines of the Linux player, and what the server heard is, frame for frame,
    the rendered song (one gap of silence near the start is forgiven, and a
    run spoiled otherwise is made again, up to three runs: wine's device may
    run dry on a busy machine).
  - Without a sound device it shows the same banner and still-standing status
    lines, and ends on ESC; Ctrl+C ends it as ESC does, with the status of a
    process ended by Ctrl+C.
  - On the scripted device, lost on the clock as a waveform audio device that
    went away is (songbox-device-loss.exe), it tells the loss on stderr as
    the Linux player does, and its return when the device opens again; the
    status line holds meanwhile, and ESC ends it with status 0 either way.
  - With the song resource missing, holding something that is not a module,
    or a compressed song that does not decompress, it prints "Error loading
    song" and exits 1.
  - The compo player (build/tiny/songbox.exe) does the same, with and without
    a sound device; so do players that songbox-pack made with the song
    compressed (--compress song) of the default song and of corpus modules
    copied with 4, 8 and 32 channels, each heard as its module is rendered.
    So do players compressed whole (--compress all, the default) and players
    with nothing compressed (--compress none) of the default song and of
    those copies.
  - songbox-pack.exe makes the players the Linux songbox-pack makes, in each
    form, tells the same, and refuses what it refuses.
  - The library, installed from the Windows build (cmake --install): the
    examples cross-built against it, through the static library and through
    the DLL, render under wine the bytes the Linux example renders, and
    play_module.exe tells a missing device and a missing file as on Linux.

Environment: SONGBOX_BUILD_DIR (the Linux build), SONGBOX_WINDOWS_BUILD_DIR
(the MinGW-w64 build), SONGBOX_TINY_DIR (the compo players), SONGBOX_SHARED_DIR
(corpus and with-audio-sink), SONGBOX_SONG (the module the player carries; by
default the one in the Windows build's CMake cache).

The run makes its own wine prefix in a temporary directory and keeps one
wineserver up for it, ended (wineserver -k) however the run ends. Exits 77
(skipped) when wine or the Windows build is missing; the parts that need the
shared directory skip without it.
"""

import atexit
import concurrent.futures
import fcntl
import os
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))
from player_driver import BANNER, STATUS_LINE  # noqa: E402
from widen_xm import with_channels  # noqa: E402
from wav_frames import FRAME_BYTES, RATE, first_sounding_frame, last_sounding_frame, read_frames  # noqa: E402

SKIPPED = 77
RENDER_SECONDS = "30"
KERNELS = ("scalar", "sse2", "avx2", "avx512")
UNSUPPORTED_KERNEL = 3      # the tools' exit status when SONGBOX_MIXER names a kernel the CPU lacks
KERNEL_MODULE_COUNT = 3     # corpus modules rendered again under each forced kernel
PARALLEL_RUNS = 2           # the machine's cores
ESC_TWICE = b"\x1b\x1b"     # wine 8 gives a lone ESC as code 0; two in a row arrive as 27
CTRL_C = b"\x03"
CONTROL_C_EXIT = 0xC000013A  # a Windows process's status after Ctrl+C; wine passes on its low byte
PROCESS_TIMEOUT = 300       # seconds: the longest any one program may take here
START_TIMEOUT = 60.0        # seconds for the banner and the first status line (a sound server starts first)
STOP_TIMEOUT = 20.0         # seconds from the last key to the end of the player
PLAY_SECONDS = 5.0          # of audio, counted from the first status line
IDLE_STATUS_LINES = 3       # status lines to see from a player without a device
SINK_SETUP_FAILED = 125     # with-audio-sink: no server or capture, command not run
CAPTURE_END_MARGIN = 0.05   # seconds at the end of the sound left out of the comparison
STARTUP_GAP_WITHIN = 1.0    # seconds from the song's start in which one gap of silence is forgiven
STARTUP_GAP_LONGEST = 0.5   # seconds of silence such a gap may last
PLAYER_ATTEMPTS = 3         # runs at most: wine's device may run dry on a busy machine (silence, then on)


def environment_path(name):
    path = os.environ.get(name, "")
    return path if path else None


LINUX_BUILD = environment_path("SONGBOX_BUILD_DIR")
WINDOWS_BUILD = environment_path("SONGBOX_WINDOWS_BUILD_DIR")
TINY_BUILD = environment_path("SONGBOX_TINY_DIR")
SHARED = environment_path("SONGBOX_SHARED_DIR")

def song_path():
    """SONGBOX_SONG, else the song the Windows build was configured with."""
    if environment_path("SONGBOX_SONG"):
        return os.environ["SONGBOX_SONG"]
    try:
        with open(os.path.join(WINDOWS_BUILD or "", "CMakeCache.txt")) as cache:
            for line in cache:
                if line.startswith("SONGBOX_SONG:"):
                    return line.split("=", 1)[1].strip()
    except FileNotFoundError:
        pass
    return None


SONG = song_path()
WINE = shutil.which("wine")
WINESERVER = shutil.which("wineserver")


def corpus_modules():
    corpus = os.path.join(SHARED or "", "corpus")
    if not SHARED or not os.path.isdir(corpus):
        return corpus, []
    return corpus, sorted(name for name in os.listdir(corpus) if name.endswith(".xm"))


def sink_tool():
    path = os.path.join(SHARED or "", "tools", "with-audio-sink")
    return path if SHARED and os.access(path, os.X_OK) else None


def windows_program(name):
    return os.path.join(WINDOWS_BUILD, name)


# ---- the wine prefix --------------------------------------------------------

class WinePrefix:
    """A fresh prefix in a temporary directory with a persistent wineserver."""

    def __init__(self):
        self.directory = tempfile.mkdtemp(prefix="songbox-wine-")
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "PULSE_SERVER", "SONGBOX_MIXER"):
            self.env.pop(name, None)
        self.env.update(WINEPREFIX=os.path.join(self.directory, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")   # no runtime installers at start
        self.ended = False

    def create(self):
        self._run_quiet([WINE, "wineboot", "--init"])
        # Until the prefix is written out, a first program can take many seconds to start.
        self._run_quiet([WINESERVER, "-w"])
        # A persistent server, so that each program starts at once.
        self._run_quiet([WINESERVER, "-p"])
        # Wine's own background processes start with the first program and
        # stay as long as the server: started here, they hold no pipe of a test.
        self._run_quiet([WINE, "wineboot"])
        # The ALSA driver: wine's PulseAudio driver leaves short gaps in the sound.
        self._run_quiet([WINE, "reg", "add", r"HKCU\Software\Wine\Drivers", "/v", "Audio", "/d", "alsa", "/f"])

    def _run_quiet(self, argv):
        run = run_to_end(argv, self.env)
        if run.returncode != 0:
            raise RuntimeError(f"{' '.join(argv)} failed ({run.returncode}): "
                               + (run.stdout + run.stderr).decode(errors="replace")[-2000:])

    def end(self):
        if self.ended:
            return
        self.ended = True
        for argv in ([WINESERVER, "-k"], [WINESERVER, "-w"]):   # end it, and wait until it has ended
            subprocess.run(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                           timeout=PROCESS_TIMEOUT)
        shutil.rmtree(self.directory, ignore_errors=True)


prefix = None


def setUpModule():
    global prefix
    prefix = WinePrefix()
    atexit.register(prefix.end)   # also when the run is cut short
    prefix.create()


def tearDownModule():
    prefix.end()


def end_on_termination(number, _frame):
    # ctest's timeout: leave through the exit handlers, which end the wineserver.
    sys.exit(128 + number)


def run_to_end(argv, env, cwd=None):
    """Runs a program to its end and returns what it wrote. The output goes
    through files, not pipes: a wine program may leave a process of wine's
    behind that holds them open, and a pipe would then never end."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        process = subprocess.Popen(argv, env=env, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            process.wait(timeout=PROCESS_TIMEOUT)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
            raise
        out.seek(0)
        err.seek(0)
        return subprocess.CompletedProcess(argv, process.returncode, out.read(), err.read())


def run_windows(argv, cwd=None, extra_env=None):
    env = dict(prefix.env)
    env.update(extra_env or {})
    return run_to_end([WINE] + argv, env, cwd)


def run_linux(argv, cwd=None, extra_env=None):
    env = dict(os.environ)
    env.pop("SONGBOX_MIXER", None)
    env.update(extra_env or {})
    return subprocess.run(argv, env=env, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=PROCESS_TIMEOUT)


def text_lines(data):
    """Console text with the line ends of either system as line feeds."""
    return data.replace(b"\r\n", b"\n")


# ---- WAV comparison ---------------------------------------------------------

def first_difference(a, b):
    """The first frame at which two runs of frames differ, or None."""
    if a == b:
        return None
    count = min(len(a), len(b))
    low, high = 0, count   # binary search on equal prefixes
    while low < high:
        middle = (low + high) // 2
        if a[:middle + 1] == b[:middle + 1]:
            low = middle + 1
        else:
            high = middle
    return low // FRAME_BYTES


def describe_wav_difference(linux_path, windows_path):
    """None when the two files are byte for byte the same; else what differs."""
    with open(linux_path, "rb") as linux_file, open(windows_path, "rb") as windows_file:
        linux_bytes, windows_bytes = linux_file.read(), windows_file.read()
    if linux_bytes == windows_bytes:
        return None
    linux_frames, windows_frames = read_frames(linux_path), read_frames(windows_path)
    frame = first_difference(linux_frames, windows_frames)
    if frame is None:
        return f"the headers differ ({len(linux_bytes)} and {len(windows_bytes)} bytes)"
    return (f"first differing frame {frame} ({frame / RATE:.3f} s) of {len(linux_frames) // FRAME_BYTES} "
            f"and {len(windows_frames) // FRAME_BYTES}: Linux "
            f"{linux_frames[frame * FRAME_BYTES:][:FRAME_BYTES].hex()}, Windows "
            f"{windows_frames[frame * FRAME_BYTES:][:FRAME_BYTES].hex()}")


def render_pair(corpus, name, work, kernel=None):
    """Renders the module on both systems; (what differs or None, skipped kernel)."""
    label = f"{name}.{kernel or 'default'}"
    linux_path = os.path.join(work, f"{name}.linux.wav")
    windows_path = os.path.join(work, f"{label}.windows.wav")
    mixer = {"SONGBOX_MIXER": kernel} if kernel else None
    windows = run_windows([windows_program("songbox-render.exe"), name, "-o", windows_path,
                           "--seconds", RENDER_SECONDS], cwd=corpus, extra_env=mixer)
    if kernel and windows.returncode == UNSUPPORTED_KERNEL:
        linux = run_linux([os.path.join(LINUX_BUILD, "songbox-render"), name, "-o", os.devnull,
                           "--seconds", "1"], cwd=corpus, extra_env=mixer)
        if linux.returncode == UNSUPPORTED_KERNEL:
            return None, True
        return f"{kernel}: the Windows build finds no such kernel on this CPU, Linux does", False
    if windows.returncode != 0:
        return f"songbox-render.exe failed ({windows.returncode}): {windows.stderr.decode(errors='replace')}", False
    return describe_wav_difference(linux_path, windows_path), False


class RenderAndInfoTest(unittest.TestCase):
    """The tools: the same bytes and the same text on both systems."""

    @classmethod
    def setUpClass(cls):
        cls.corpus, cls.modules = corpus_modules()
        if not cls.modules:
            raise unittest.SkipTest(f"no corpus at {cls.corpus} (the shared directory is absent)")
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-wine-render-")
        # The references first: the Linux renders, 30 s of each module.
        with concurrent.futures.ThreadPoolExecutor(PARALLEL_RUNS) as pool:
            runs = list(pool.map(lambda name: run_linux(
                [os.path.join(LINUX_BUILD, "songbox-render"), name, "-o",
                 os.path.join(cls.work.name, f"{name}.linux.wav"), "--seconds", RENDER_SECONDS],
                cwd=cls.corpus), cls.modules))
        for name, run in zip(cls.modules, runs):
            if run.returncode != 0:
                raise AssertionError(f"{name}: the Linux songbox-render failed: {run.stderr.decode()}")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def check_renders(self, cases):
        with concurrent.futures.ThreadPoolExecutor(PARALLEL_RUNS) as pool:
            results = list(pool.map(lambda case: render_pair(self.corpus, case[0], self.work.name, case[1]),
                                    cases))
        for (name, kernel), (difference, skipped) in zip(cases, results):
            with self.subTest(module=name, kernel=kernel or "the CPU's choice"):
                if skipped:
                    self.skipTest(f"this CPU cannot run {kernel}")
                self.assertTrue(difference is None, f"{name}: {difference}")

    def test_render_is_byte_identical_for_every_module(self):
        self.check_renders([(name, None) for name in self.modules])

    def test_render_is_byte_identical_under_each_forced_kernel(self):
        step = max(1, len(self.modules) // KERNEL_MODULE_COUNT)
        chosen = self.modules[::step][:KERNEL_MODULE_COUNT]
        self.check_renders([(name, kernel) for name in chosen for kernel in KERNELS])

    def test_info_prints_the_same_text(self):
        # Relative names, so that both print the same path.
        names = self.modules + ["README.md"]   # and a file that is not a module
        with concurrent.futures.ThreadPoolExecutor(PARALLEL_RUNS) as pool:
            windows_runs = list(pool.map(lambda name: run_windows(
                [windows_program("songbox-info.exe"), name], cwd=self.corpus), names))
        for name, windows in zip(names, windows_runs):
            linux = run_linux([os.path.join(LINUX_BUILD, "songbox-info"), name], cwd=self.corpus)
            with self.subTest(module=name):
                self.assertEqual(windows.returncode, linux.returncode, windows.stderr.decode(errors="replace"))
                self.assertEqual(text_lines(windows.stdout).decode(errors="replace"),
                                 linux.stdout.decode(errors="replace"))
                self.assertEqual(text_lines(windows.stderr).decode(errors="replace"),
                                 linux.stderr.decode(errors="replace"))


class PackTest(unittest.TestCase):
    """songbox-pack.exe makes the same players, byte for byte, as the Linux
    songbox-pack, and refuses what it refuses."""

    def setUp(self):
        if not os.path.exists(windows_program("songbox-pack.exe")):
            self.skipTest("no songbox-pack.exe in the Windows build (it is built only with its template players)")
        work = tempfile.TemporaryDirectory(prefix="songbox-wine-pack-")
        self.addCleanup(work.cleanup)
        self.work = work.name
        shutil.copy(SONG, os.path.join(self.work, "song.xm"))
        with open(os.path.join(self.work, "README"), "w") as text:
            text.write("not a module\n")

    def pack_both(self, arguments):
        """(Windows run, Linux run, Windows output, Linux output) of songbox-pack ARGUMENTS -o OUT."""
        windows = run_windows([windows_program("songbox-pack.exe")] + arguments + ["-o", "windows.out"],
                              cwd=self.work)
        linux = run_linux([os.path.join(LINUX_BUILD, "songbox-pack")] + arguments + ["-o", "linux.out"],
                          cwd=self.work)
        outputs = []
        for name in ("windows.out", "linux.out"):
            path = os.path.join(self.work, name)
            if not os.path.exists(path):
                outputs.append(None)
                continue
            with open(path, "rb") as output:
                outputs.append(output.read())
        return windows, linux, outputs[0], outputs[1]

    def test_the_same_players_as_on_linux(self):
        for form in (["--compress", "song"], ["--compress", "none"], ["--linux"], ["--linux", "--compress", "none"]):
            with self.subTest(form=form):
                windows, linux, windows_player, linux_player = self.pack_both(form + ["song.xm"])
                self.assertEqual((windows.returncode, linux.returncode), (0, 0),
                                 windows.stderr.decode(errors="replace"))
                self.assertIsNotNone(windows_player)
                self.assertEqual(windows_player, linux_player)
                # The size and the parts, told the same way of the same player.
                self.assertEqual(text_lines(windows.stdout).replace(b"windows.out", b"PLAYER"),
                                 linux.stdout.replace(b"linux.out", b"PLAYER"))

    def test_refuses_what_is_not_a_module(self):
        windows, linux, windows_player, _ = self.pack_both(["README"])
        self.assertEqual((windows.returncode, linux.returncode), (1, 1))
        self.assertIsNone(windows_player)
        self.assertEqual(len(text_lines(windows.stderr).splitlines()), 1, windows.stderr)


# ---- the player -------------------------------------------------------------

class WinePlayer:
    """songbox.exe under wine with a pseudo-terminal for its keyboard; its
    output goes to pipes, as the program wrote it (through a terminal, wine's
    console would draw it with cursor movements)."""

    def __init__(self, program, wrapper=(), extra_env=None):
        env = dict(prefix.env)
        env.update(extra_env or {})
        self.master, slave = os.openpty()

        def own_terminal():
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)

        self.process = subprocess.Popen(
            list(wrapper) + [WINE, program], env=env, stdin=slave, stdout=subprocess.PIPE,
            stderr=subprocess.PIPE, start_new_session=True, preexec_fn=own_terminal)
        os.close(slave)
        self.output = b""
        self.errors = b""
        self.first_line_at = None
        self.stopped = False
        self._open = {self.process.stdout.fileno(): "output", self.process.stderr.fileno(): "errors"}

    def pump(self, timeout):
        ready, _, _ = select.select(list(self._open), [], [], timeout) if self._open else ([], [], [])
        if not self._open:
            time.sleep(timeout)
        for fd in ready:
            chunk = os.read(fd, 65536)
            if not chunk:
                del self._open[fd]
            elif self._open[fd] == "output":
                self.output += chunk
            else:
                self.errors += chunk
        self._drain_terminal()
        if self.first_line_at is None and self.status_lines():
            self.first_line_at = time.monotonic()

    def _drain_terminal(self):
        # The terminal echoes the keys; nobody else reads it.
        while select.select([self.master], [], [], 0)[0]:
            try:
                if not os.read(self.master, 4096):
                    return
            except OSError:
                return

    def status_lines(self):
        return list(STATUS_LINE.finditer(self.output))

    def wait_for(self, condition, what, timeout):
        deadline = time.monotonic() + timeout
        while not condition():
            if self.process.poll() is not None:
                self.pump(0.05)
                if condition():
                    return
                raise AssertionError(f"ended ({self.process.returncode}) while waiting for {what}: "
                                     + self.describe())
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {timeout} s for {what}: " + self.describe())
            self.pump(0.05)

    def play_for(self, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and self.process.poll() is None:
            self.pump(0.05)

    def press(self, keys):
        os.write(self.master, keys)

    def wait_exit(self):
        deadline = time.monotonic() + STOP_TIMEOUT
        while self.process.poll() is None:
            if time.monotonic() > deadline:
                raise AssertionError(f"still running {STOP_TIMEOUT} s after the keys: " + self.describe())
            self.pump(0.05)
        # All it wrote is in the pipes by now; a process of wine's may hold them open beyond.
        self.pump(0)
        while self._open and select.select(list(self._open), [], [], 0)[0]:
            self.pump(0)
        return self.process.returncode

    def stop(self):
        if self.stopped:
            return
        self.stopped = True
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()
        for stream in (self.process.stdout, self.process.stderr):
            stream.close()
        os.close(self.master)

    def describe(self):
        return f"output {self.output[-600:]!r}, errors {self.errors[-1500:]!r}"


def check_console_text(test, player):
    """The banner, then status lines only, each as the Linux player prints it."""
    text = text_lines(player.output)
    test.assertTrue(text.startswith(BANNER), player.describe())
    rest = text[len(BANNER):]
    lines = list(STATUS_LINE.finditer(rest))
    test.assertGreater(len(lines), 0, player.describe())
    test.assertEqual(b"".join(line.group(0) for line in lines) + b"\n", rest, "only status lines follow")
    return lines


def sounding_from(frames, frame):
    """The first frame at or after frame that is not silent (the end when none is)."""
    rest = frames[frame * FRAME_BYTES:]
    return frame + (len(rest) - len(rest.lstrip(b"\0"))) // FRAME_BYTES


def compare_heard_with_rendered(heard, rendered):
    """(what differs or None, frames of silence forgiven): the heard frames
    must be the rendered ones, but for one gap of silence near the start (the
    device starting late, then playing on from where it was)."""
    frame = first_difference(heard, rendered[:len(heard)])
    if frame is None:
        return None, 0
    problem = (f"frame {frame} ({frame / RATE:.3f} s) of {len(heard) // FRAME_BYTES} differs: heard "
               f"{heard[frame * FRAME_BYTES:][:FRAME_BYTES].hex()}, rendered "
               f"{rendered[frame * FRAME_BYTES:][:FRAME_BYTES].hex()}")
    heard_resumes = sounding_from(heard, frame)
    rendered_resumes = sounding_from(rendered, frame)
    gap = heard_resumes - rendered_resumes
    if not (frame <= STARTUP_GAP_WITHIN * RATE and 0 < gap <= STARTUP_GAP_LONGEST * RATE):
        return problem, 0
    resumed = heard[heard_resumes * FRAME_BYTES:]
    after = first_difference(resumed, rendered[rendered_resumes * FRAME_BYTES:][:len(resumed)])
    if after is None:
        return None, gap
    return (problem + f"; after {gap} frames of silence the sound resumes, but differs again "
            f"{after} frames later"), 0


class PlayerOnSoundServerTest(unittest.TestCase):
    """songbox.exe on with-audio-sink's server through wine's ALSA driver.
    Subclasses play other players: program() and song() say which."""

    @classmethod
    def program(cls):
        return windows_program("songbox.exe")

    @classmethod
    def song(cls):
        return SONG

    @classmethod
    def setUpClass(cls):
        if sink_tool() is None:
            raise unittest.SkipTest("with-audio-sink not found under SONGBOX_SHARED_DIR/tools "
                                    "(the shared directory is absent)")
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-wine-audio-")
        try:
            cls.prepare()
            cls.play_until_heard_right()
        except BaseException:
            cls.work.cleanup()
            raise

    @classmethod
    def prepare(cls):
        """Makes whatever program() needs, in cls.work."""

    @classmethod
    def play_until_heard_right(cls):
        cls.attempts = []
        for attempt in range(PLAYER_ATTEMPTS):
            capture = os.path.join(cls.work.name, f"capture{attempt}.wav")
            player, status = cls.play(capture)
            problem = cls.capture_problem(player, capture)
            cls.attempts.append((player, status, problem))
            print(f"\n{os.path.basename(cls.program())} run {attempt + 1}: "
                  f"{problem or 'heard, frame for frame, the rendered song'}", file=sys.stderr)
            if problem is None:
                break

    @classmethod
    def play(cls, capture):
        # wine's audio driver takes what PULSE_SERVER names over ALSA's default when set.
        wrapper = [sink_tool(), capture, "--", "env", "-u", "PULSE_SERVER"]
        player = WinePlayer(cls.program(), wrapper)
        try:
            player.wait_for(lambda: player.first_line_at is not None, "the first status line",
                            START_TIMEOUT)
            player.play_for(PLAY_SECONDS - (time.monotonic() - player.first_line_at))
            player.press(ESC_TWICE)
            status = player.wait_exit()
        except AssertionError:
            if player.process.poll() == SINK_SETUP_FAILED:
                raise unittest.SkipTest("with-audio-sink could not set up a sound server: "
                                        + player.errors.decode(errors="replace"))
            raise
        finally:
            player.stop()
        return player, status

    @classmethod
    def capture_problem(cls, player, capture):
        if not os.path.exists(capture):
            return "no capture was written"
        heard = read_frames(capture)
        start = first_sounding_frame(heard)
        if start is None:
            return "the capture is silent"
        end = last_sounding_frame(heard) + 1 - int(CAPTURE_END_MARGIN * RATE)
        seconds = (end - start) // RATE + 2
        rendered_path = os.path.join(cls.work.name, "rendered.wav")
        render = run_linux([os.path.join(LINUX_BUILD, "songbox-render"), cls.song(), "-o", rendered_path,
                            "--seconds", str(seconds)])
        if render.returncode != 0:
            return f"songbox-render failed: {render.stderr.decode(errors='replace')}"
        rendered = read_frames(rendered_path)
        rendered_start = first_sounding_frame(rendered)
        heard = heard[start * FRAME_BYTES:end * FRAME_BYTES]
        rendered = rendered[rendered_start * FRAME_BYTES:]
        heard_seconds = len(heard) / FRAME_BYTES / RATE
        if heard_seconds < PLAY_SECONDS - 1:
            return f"only {heard_seconds:.2f} s of sound was heard"
        problem, gap = compare_heard_with_rendered(heard, rendered)
        if gap:
            print(f"\nplayer: a gap of {gap} silent frames near the start forgiven", file=sys.stderr)
        return problem and f"{problem} (of {heard_seconds:.2f} s heard)"

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_ends_with_status_0_after_escape(self):
        for player, status, _ in self.attempts:
            self.assertEqual(status, 0, player.describe())

    def test_prints_the_banner_and_moving_status_lines(self):
        for player, _, _ in self.attempts:
            lines = check_console_text(self, player)
            seconds = [float(line["seconds"]) for line in lines]
            self.assertEqual(seconds, sorted(seconds), "the time never goes back")
            self.assertGreater(seconds[-1], PLAY_SECONDS / 2, "the time moves with the sound")

    def test_heard_the_rendered_song(self):
        problems = [problem for _, _, problem in self.attempts]
        self.assertTrue(problems[-1] is None, f"every attempt failed: {problems}")


class TinyPlayerOnSoundServerTest(PlayerOnSoundServerTest):
    """The compo player, build/tiny/songbox.exe, with the same song."""

    @classmethod
    def program(cls):
        return os.path.join(TINY_BUILD or "", "songbox.exe")

    @classmethod
    def setUpClass(cls):
        if not TINY_BUILD or not os.path.exists(cls.program()):
            raise unittest.SkipTest("no compo player: SONGBOX_TINY_DIR names no directory with songbox.exe")
        super().setUpClass()


class PackedPlayerOnSoundServerTest(PlayerOnSoundServerTest):
    """A player that the Linux songbox-pack made in the form FORM of a corpus
    module (MODULE; None for the player's own song), copied with CHANNELS
    channels (bench/widen_xm.py; None for the module as it is), heard as
    songbox-render renders that copy: here the 8-channel module."""

    MODULE = "vor__mph.xm"
    CHANNELS = 8
    FORM = "song"

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(os.path.join(LINUX_BUILD, "songbox-pack")):
            raise unittest.SkipTest("no songbox-pack in the Linux build (it is built only with its template players)")
        corpus, modules = corpus_modules()
        if cls.MODULE is not None and cls.MODULE not in modules:
            raise unittest.SkipTest(f"the corpus module {cls.MODULE} is absent")
        cls.source = SONG if cls.MODULE is None else os.path.join(corpus, cls.MODULE)
        super().setUpClass()

    @classmethod
    def prepare(cls):
        cls.song_path = cls.source
        if cls.CHANNELS is not None:
            with open(cls.source, "rb") as module:
                copy = with_channels(module.read(), cls.CHANNELS)
            cls.song_path = os.path.join(cls.work.name, f"song-{cls.CHANNELS}.xm")
            with open(cls.song_path, "wb") as song:
                song.write(copy)
        cls.packed = os.path.join(cls.work.name, f"packed-{cls.FORM}.exe")
        run = run_linux([os.path.join(LINUX_BUILD, "songbox-pack"), "--compress", cls.FORM, cls.song_path,
                         "-o", cls.packed])
        if run.returncode != 0:
            raise AssertionError(f"songbox-pack failed ({run.returncode}): {run.stderr.decode(errors='replace')}")
        print(f"\n{os.path.basename(cls.song_path)}, --compress {cls.FORM}: "
              f"{text_lines(run.stdout).decode(errors='replace')}", file=sys.stderr, end="")

    @classmethod
    def program(cls):
        return cls.packed

    @classmethod
    def song(cls):
        return cls.song_path


class PackedFourChannelPlayerOnSoundServerTest(PackedPlayerOnSoundServerTest):
    MODULE = "vodovod__walk.xm"
    CHANNELS = 4


class PackedThirtyTwoChannelPlayerOnSoundServerTest(PackedPlayerOnSoundServerTest):
    MODULE = "ballz__finalman-quickie.xm"
    CHANNELS = 32


class PackedDefaultSongPlayerOnSoundServerTest(PackedPlayerOnSoundServerTest):
    MODULE = None
    CHANNELS = None


# The same players compressed whole: the stub unpacks each in memory before it starts.
class WholeImagePlayerOnSoundServerTest(PackedDefaultSongPlayerOnSoundServerTest):
    FORM = "all"


class WholeImageEightChannelPlayerOnSoundServerTest(PackedPlayerOnSoundServerTest):
    FORM = "all"


class WholeImageFourChannelPlayerOnSoundServerTest(PackedFourChannelPlayerOnSoundServerTest):
    FORM = "all"


class WholeImageThirtyTwoChannelPlayerOnSoundServerTest(PackedThirtyTwoChannelPlayerOnSoundServerTest):
    FORM = "all"


# And with nothing compressed.
class UncompressedPlayerOnSoundServerTest(PackedDefaultSongPlayerOnSoundServerTest):
    FORM = "none"


class UncompressedEightChannelPlayerOnSoundServerTest(PackedPlayerOnSoundServerTest):
    FORM = "none"


class UncompressedFourChannelPlayerOnSoundServerTest(PackedFourChannelPlayerOnSoundServerTest):
    FORM = "none"


class UncompressedThirtyTwoChannelPlayerOnSoundServerTest(PackedThirtyTwoChannelPlayerOnSoundServerTest):
    FORM = "none"


class PlayerWithoutSoundTest(unittest.TestCase):
    """No device: ALSA gets an empty configuration, so wine finds no output."""

    NO_DEVICE = {"ALSA_CONFIG_PATH": os.devnull}

    def program(self):
        return windows_program("songbox.exe")

    def start(self):
        player = WinePlayer(self.program(), extra_env=self.NO_DEVICE)
        self.addCleanup(player.stop)
        player.wait_for(lambda: len(player.status_lines()) >= IDLE_STATUS_LINES,
                        f"{IDLE_STATUS_LINES} status lines", START_TIMEOUT)
        return player

    def check_idle_lines(self, player):
        for line in check_console_text(self, player):
            self.assertEqual((int(line["order"]), int(line["row"]), line["seconds"].strip(), line["marker"]),
                             (0, 0, b"0.00", b"TICK"), "output did not start: the position stays at 0")

    def test_shows_the_banner_and_status_lines_and_ends_on_escape(self):
        player = self.start()
        player.press(ESC_TWICE)
        self.assertEqual(player.wait_exit(), 0, player.describe())
        self.check_idle_lines(player)

    def test_ctrl_c_ends_it_as_escape_does(self):
        player = self.start()
        player.press(CTRL_C)
        self.assertEqual(player.wait_exit(), CONTROL_C_EXIT & 0xFF, player.describe())
        self.check_idle_lines(player)


class TinyPlayerWithoutSoundTest(PlayerWithoutSoundTest):
    """The same, of the compo player."""

    @classmethod
    def setUpClass(cls):
        if not TINY_BUILD or not os.path.exists(os.path.join(TINY_BUILD, "songbox.exe")):
            raise unittest.SkipTest("no compo player: SONGBOX_TINY_DIR names no directory with songbox.exe")

    def program(self):
        return os.path.join(TINY_BUILD, "songbox.exe")


class PackedPlayerWithoutSoundTest(PlayerWithoutSoundTest):
    """The same, of a player that the Linux songbox-pack made in the form FORM
    from a corpus module (the player's own song without the corpus)."""

    FORM = "song"

    @classmethod
    def setUpClass(cls):
        pack = os.path.join(LINUX_BUILD, "songbox-pack")
        if not os.path.exists(pack):
            raise unittest.SkipTest("no songbox-pack in the Linux build (it is built only with its template players)")
        corpus, modules = corpus_modules()
        song = os.path.join(corpus, modules[0]) if modules else SONG
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-wine-pack-")
        cls.packed = os.path.join(cls.work.name, "packed.exe")
        run = run_linux([pack, "--compress", cls.FORM, song, "-o", cls.packed])
        if run.returncode != 0:
            cls.work.cleanup()
            raise AssertionError(f"songbox-pack failed ({run.returncode}): {run.stderr.decode(errors='replace')}")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def program(self):
        return self.packed


class WholeImagePlayerWithoutSoundTest(PackedPlayerWithoutSoundTest):
    """The same, of a player compressed whole."""

    FORM = "all"


class PlayerLosingItsDeviceTest(unittest.TestCase):
    """songbox-device-loss.exe: the player on the scripted device, playing in
    real time and lost LOSS_MS into playback as a waveform audio device that
    went away is lost. The loss is told on stderr in the line the Linux player
    prints, the status line holds while the device is gone, and ESC ends the
    player with status 0 whether the device came back or not."""

    LOSS_MS = 1000
    LOSS_LINE = "songbox: sound lost: the waveform audio device is gone; trying again"
    # (opens fail for this long after the loss, in ms (0: for ever); the lines told on stderr)
    CASES = ((2000, [LOSS_LINE, "songbox: sound back"]),
             (0, [LOSS_LINE]))
    NEWS_TIMEOUT = 20.0   # seconds for a loss or a return to be told
    HELD_SECONDS = 2.0    # watched while the device is gone: beyond the next try to open it
    PLAY_AFTER_RETURN = 1.0

    def error_lines(self, player):
        return text_lines(player.errors).decode(errors="replace").splitlines()

    def test_the_loss_is_told_and_escape_ends_the_player(self):
        for down_ms, told in self.CASES:
            with self.subTest(down_ms=down_ms):
                player = WinePlayer(windows_program(os.path.join("tests", "windows", "songbox-device-loss.exe")),
                                    extra_env={"SONGBOX_DEVICE_LOSS_MS": str(self.LOSS_MS),
                                               "SONGBOX_DEVICE_DOWN_MS": str(down_ms)})
                self.addCleanup(player.stop)
                player.wait_for(lambda: self.error_lines(player), "the loss on stderr", START_TIMEOUT)
                lines_at_loss = len(player.status_lines())
                player.play_for(self.HELD_SECONDS)
                if down_ms == 0:
                    held = player.status_lines()[lines_at_loss:]
                    self.assertGreater(len(held), 1, player.describe())
                    shown = {(line["order"], line["row"], line["seconds"]) for line in held}
                    self.assertEqual(len(shown), 1, f"the status line moved while the device was gone: {shown}")
                else:
                    player.wait_for(lambda: len(self.error_lines(player)) >= 2, "the return on stderr",
                                    self.NEWS_TIMEOUT)
                    back_at = float(player.status_lines()[-1]["seconds"])
                    player.play_for(self.PLAY_AFTER_RETURN)
                    self.assertGreater(float(player.status_lines()[-1]["seconds"]), back_at,
                                       "the time moves on after the return")
                player.press(ESC_TWICE)
                self.assertEqual(player.wait_exit(), 0, player.describe())
                check_console_text(self, player)
                print(f"\nsongbox-device-loss.exe (opens failing for {down_ms or 'ever'} ms): stderr "
                      f"{self.error_lines(player)}", file=sys.stderr)
                self.assertEqual(self.error_lines(player), told, player.describe())


class LoadFailureTest(unittest.TestCase):
    def test_missing_or_broken_resource(self):
        for program in ("songbox-without-song.exe", "songbox-broken-song.exe", "songbox-broken-compressed-song.exe"):
            with self.subTest(program=program):
                run = run_windows([windows_program(os.path.join("tests", "windows", program))])
                self.assertEqual((run.returncode, text_lines(run.stdout)), (1, b"Error loading song\n"),
                                 run.stderr.decode(errors="replace"))


# ---- the library ------------------------------------------------------------

SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CMAKE = shutil.which("cmake")
MINGW_PREFIX = "x86_64-w64-mingw32-"
LIBRARY_RENDER_SECONDS = "3"  # of the song, rendered by the example on both systems
EXAMPLE_NO_DEVICE = 3         # play_module's status when the sound device does not open
EXAMPLE_LOAD_FAILED = 1
NO_SOUND_DEVICE = {"ALSA_CONFIG_PATH": os.devnull}  # as PlayerWithoutSoundTest gives it

# A project of its own building examples/render against the DLL: the example
# itself links songbox::songbox, the static library.
RENDER_WITH_DLL_PROJECT = """cmake_minimum_required(VERSION 3.16)
project(songbox_render_with_dll LANGUAGES CXX)
find_package(songbox 0.3 REQUIRED)
add_executable(render_to_wav "{source}")
target_compile_features(render_to_wav PRIVATE cxx_std_17)
target_link_libraries(render_to_wav PRIVATE songbox::songbox_shared)
"""


def run_step(argv, cwd=None):
    """A Linux command of the test's own preparation, which must succeed."""
    run = run_linux(argv, cwd)
    if run.returncode != 0:
        raise AssertionError(f"{' '.join(argv)} ended with {run.returncode}:\n"
                             + (run.stdout + run.stderr).decode(errors="replace")[-3000:])
    return run


class InstalledLibraryTest(unittest.TestCase):
    """The Windows build installed into a prefix (cmake --install), used as a
    program outside this tree uses it: examples/render and examples/play
    cross-built as projects of their own through find_package(songbox)
    (songbox::songbox, the static library), and examples/render once more
    linking songbox::songbox_shared (songbox.dll). Under wine each
    render_to_wav.exe writes, byte for byte, the WAV that the Linux example
    writes, built against the Linux build installed; play_module.exe tells a
    missing sound device and a missing file as on Linux."""

    @classmethod
    def setUpClass(cls):
        missing = [name for name in ("cmake", MINGW_PREFIX + "g++", MINGW_PREFIX + "objdump")
                   if shutil.which(name) is None]
        if missing:
            raise unittest.SkipTest(f"{', '.join(missing)} not found")
        if not os.path.exists(windows_program("songbox.dll")):
            raise unittest.SkipTest("no songbox.dll in the Windows build")
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-wine-library-")
        try:
            cls.prepare()
        except BaseException:
            cls.work.cleanup()
            raise

    @classmethod
    def prepare(cls):
        cls.prefix = cls.path("windows-prefix")
        run_step([CMAKE, "--install", WINDOWS_BUILD, "--prefix", cls.prefix])
        linux_prefix = cls.path("linux-prefix")
        run_step([CMAKE, "--install", LINUX_BUILD, "--prefix", linux_prefix])
        shutil.copy(SONG, cls.path("song.xm"))

        linux_render = cls.build("render", os.path.join(SOURCE_DIR, "examples", "render"),
                                 [f"-DCMAKE_PREFIX_PATH={linux_prefix}"])
        run_step([os.path.join(linux_render, "render_to_wav"), "song.xm", "linux.wav",
                  LIBRARY_RENDER_SECONDS], cwd=cls.work.name)

        cls.render = os.path.join(cls.build_for_windows("render", os.path.join(SOURCE_DIR, "examples", "render")),
                                  "render_to_wav.exe")
        cls.play = os.path.join(cls.build_for_windows("play", os.path.join(SOURCE_DIR, "examples", "play")),
                                "play_module.exe")
        dll_project = cls.path("render-with-dll")
        os.makedirs(dll_project)
        with open(os.path.join(dll_project, "CMakeLists.txt"), "w") as project:
            project.write(RENDER_WITH_DLL_PROJECT.format(
                source=os.path.join(SOURCE_DIR, "examples", "render", "render_to_wav.cpp")))
        dll_build = cls.build_for_windows("render-with-dll", dll_project)
        # Beside the program, where Windows looks for a DLL first.
        shutil.copy(os.path.join(cls.prefix, "bin", "songbox.dll"), dll_build)
        cls.render_with_dll = os.path.join(dll_build, "render_to_wav.exe")

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    @classmethod
    def path(cls, name):
        return os.path.join(cls.work.name, name)

    @classmethod
    def build(cls, name, source, options):
        build = cls.path(f"build-{name}")
        run_step([CMAKE, "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release"] + options)
        run_step([CMAKE, "--build", build])
        return build

    @classmethod
    def build_for_windows(cls, name, source):
        # The toolchain file finds packages under the MinGW-w64 tree only, so
        # the installed package is named itself; -static makes the programs
        # self-contained, as this project's own are.
        return cls.build(f"windows-{name}", source, [
            f"-DCMAKE_TOOLCHAIN_FILE={os.path.join(SOURCE_DIR, 'cmake', 'mingw-w64-x86_64.cmake')}",
            f"-Dsongbox_DIR={os.path.join(cls.prefix, 'lib', 'cmake', 'songbox')}",
            "-DCMAKE_EXE_LINKER_FLAGS=-static"])

    def test_the_installed_tree(self):
        for name in ("include/songbox/songbox.h", "include/songbox/export.h", "include/songbox/version.h",
                     "lib/libsongbox.a", "lib/libsongbox.dll.a", "bin/songbox.dll",
                     "lib/cmake/songbox/songboxConfig.cmake", "lib/cmake/songbox/songboxTargets.cmake"):
            with self.subTest(file=name):
                self.assertTrue(os.path.isfile(os.path.join(self.prefix, name)))

    def test_the_dll_exports_the_calls_only(self):
        dump = run_step([MINGW_PREFIX + "objdump", "-p", os.path.join(self.prefix, "bin", "songbox.dll")])
        table = dump.stdout.decode().split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
        names = [line.split("]", 1)[1].strip() for line in table.strip().splitlines()]
        self.assertIn("songbox_render", names)
        self.assertEqual([name for name in names if not name.startswith("songbox_")], [])

    def test_the_programs_link_the_library_they_name(self):
        """The static build imports no songbox.dll; the other does."""
        for program, imports_dll in ((self.render, False), (self.play, False), (self.render_with_dll, True)):
            with self.subTest(program=program):
                dump = run_step([MINGW_PREFIX + "objdump", "-p", program]).stdout.decode()
                self.assertEqual("DLL Name: songbox.dll" in dump, imports_dll)

    def check_render(self, program, out):
        run = run_windows([program, "song.xm", out, LIBRARY_RENDER_SECONDS], cwd=self.work.name)
        self.assertEqual(run.returncode, 0, run.stderr.decode(errors="replace"))
        difference = describe_wav_difference(self.path("linux.wav"), self.path(out))
        self.assertTrue(difference is None, difference)

    def test_render_example_writes_the_linux_bytes(self):
        self.check_render(self.render, "windows-static.wav")

    def test_render_example_with_the_dll_writes_the_linux_bytes(self):
        self.check_render(self.render_with_dll, "windows-dll.wav")

    def test_play_example_without_device_or_file(self):
        run = run_windows([self.play, "song.xm", "1"], cwd=self.work.name, extra_env=NO_SOUND_DEVICE)
        self.assertEqual(run.returncode, EXAMPLE_NO_DEVICE, run.stderr)
        # Before it, wine's sound driver may tell what ALSA made of the empty configuration.
        self.assertEqual(text_lines(run.stderr).splitlines()[-1:],
                         [b"play_module: cannot play: the sound device does not open"], run.stderr)

        run = run_windows([self.play, "missing.xm", "1"], cwd=self.work.name)
        self.assertEqual(run.returncode, EXAMPLE_LOAD_FAILED, run.stderr)
        self.assertEqual(text_lines(run.stderr), b"play_module: missing.xm: No such file or directory\n")


def main():
    missing = [what for what, present in (("wine", WINE), ("wineserver", WINESERVER),
                                          ("SONGBOX_BUILD_DIR", LINUX_BUILD),
                                          ("SONGBOX_WINDOWS_BUILD_DIR", WINDOWS_BUILD)) if not present]
    if missing or not os.path.exists(windows_program("songbox.exe")):
        print(f"skipped: missing {', '.join(missing) or 'songbox.exe in the Windows build'}")
        return SKIPPED
    signal.signal(signal.SIGTERM, end_on_termination)
    signal.signal(signal.SIGINT, end_on_termination)
    result = unittest.main(verbosity=2, exit=False).result
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
