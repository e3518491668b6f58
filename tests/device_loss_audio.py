#!/usr/bin/env python3
"""The players when their sound device goes away: a sound server that this
test starts itself, kills and starts again on the same socket.

SUITE names what happens to the server (one suite per run, so that each runs
as a test of its own):
  KillAndRestartTest  killed 2 s into playback, started again 2 s later: on
                      standard error "sound lost: ...; trying again", then
                      "sound back"; the capture after the restart goes on
                      from the first block not heard before the kill; ESC
                      then ends the player with status 0.
  KillForGoodTest     killed and never started again: the status line holds,
                      the loss is told once, and ESC ends the player.
  StoppedPlayerTest   the player stopped (SIGSTOP) for longer than the device
                      buffer holds: one dropout told at the end, no loss.
Each plays songbox, and songbox-play where named in the case table.

The server is a PulseAudio with one clocked null sink, as with-audio-sink
sets one up; the capture is parec on its monitor, raw. Exits 77 (skipped)
when pulseaudio is not installed or the server does not start.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

from player_driver import ESC, START_TIMEOUT, PlayerRun, build_dir, player_path
from wav_frames import FRAME_BYTES, RATE, first_sounding_frame, last_sounding_frame

SKIPPED = 77
BLOCK_FRAMES = 884           # the output's block at 44100 frames per second
SERVER_TIMEOUT = 10.0        # seconds for the server or the capture to come up
NEWS_TIMEOUT = 15.0          # seconds for a loss or a return to be told
PLAY_BEFORE_KILL = 2.0       # seconds
DOWN_SECONDS = 2.0
PLAY_AFTER_RETURN = 1.5
HOLD_SECONDS = 3.5           # seconds watched after a loss for good
STOP_SECONDS = 1.6           # the player stopped: beyond the device's 1 s buffer
MATCH_FRAMES = 4096          # frames of the capture looked up in the render
# The capture before the kill ends early by what the server had not handed
# to the recorder yet; the played position the restart goes by may lead what
# was heard by up to an answer's lifetime of the ALSA estimate (50 ms).
NOT_HEARD_SLACK = 0.1        # seconds
# The restart repeats the block being heard, and what the ALSA buffer held
# but the server never played.
REPEAT_MOST = 1.5            # seconds
SINK = "test_sink"


class SoundServer:
    """A private PulseAudio server and a raw capture of its sink's monitor."""

    def __init__(self, work):
        self.work = work
        self.socket = os.path.join(work, "native")
        self.server = None
        self.capture = None
        self.captures = []
        for folder in ("home", "runtime", "state"):
            os.makedirs(os.path.join(work, folder), exist_ok=True)
        self.alsa_config = os.path.join(work, "asound.conf")
        with open(self.alsa_config, "w") as config:
            config.write(f'pcm.!default {{\n type pulse\n server "unix:{self.socket}"\n device "{SINK}"\n}}\n'
                         f'ctl.!default {{\n type pulse\n server "unix:{self.socket}"\n}}\n')

    def player_env(self):
        return {"ALSA_CONFIG_PATH": f"/usr/share/alsa/alsa.conf:{self.alsa_config}",
                "PULSE_SERVER": f"unix:{self.socket}"}

    def _pactl(self, *args):
        return subprocess.run(["pactl", f"--server=unix:{self.socket}", *args], capture_output=True,
                              timeout=SERVER_TIMEOUT)

    def start(self):
        """Starts the server and a new capture; False when the server does not come up."""
        w = self.work
        env = dict(os.environ, HOME=f"{w}/home", XDG_CONFIG_HOME=f"{w}/home/.config", XDG_RUNTIME_DIR=w,
                   PULSE_RUNTIME_PATH=f"{w}/runtime", PULSE_STATE_PATH=f"{w}/state",
                   DBUS_SESSION_BUS_ADDRESS=f"unix:path={w}/no-bus")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        log = open(os.path.join(w, "server.log"), "ab")
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--system=no", "--disable-shm=yes",
             "--exit-idle-time=-1", "--log-target=stderr", "--log-level=error",
             "-L", f"module-null-sink sink_name={SINK} format=s16le rate={RATE} channels=2 norewinds=1",
             "-L", f"module-native-protocol-unix socket={self.socket} auth-anonymous=1 auth-cookie-enabled=0"],
            env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=log, start_new_session=True)
        log.close()
        if not self._poll(lambda: os.path.exists(self.socket) and self._pactl("info").returncode == 0,
                          lambda: self.server.poll() is None):
            return False
        path = os.path.join(w, f"capture{len(self.captures)}.raw")
        self.captures.append(path)
        with open(path, "wb") as out:
            self.capture = subprocess.Popen(
                ["parec", f"--server=unix:{self.socket}", f"--device={SINK}.monitor", "--latency-msec=20",
                 "--format=s16le", f"--rate={RATE}", "--channels=2"],
                stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.DEVNULL, start_new_session=True)
        return self._poll(lambda: self._pactl("list", "short", "source-outputs").stdout.strip() != b"",
                          lambda: self.capture.poll() is None)

    def _poll(self, ready, alive):
        deadline = time.monotonic() + SERVER_TIMEOUT
        while not ready():
            if not alive() or time.monotonic() > deadline:
                return False
            time.sleep(0.02)
        return True

    def kill(self):
        """The server dies at once, as a crashed one does; its capture ends with it."""
        for process in (self.server, self.capture):
            if process and process.poll() is None:
                process.kill()
                process.wait()
        # The socket file stays behind, as after a crash; the next server replaces it.

    def stop(self):
        for process in (self.capture, self.server):
            if process and process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()


def read_raw(path):
    with open(path, "rb") as capture:
        data = capture.read()
    return data[:len(data) - len(data) % FRAME_BYTES]


# (program, its arguments after the song) for each player.
PLAYERS = {
    "songbox": lambda song: [player_path()],
    "songbox-play": lambda song: [os.path.join(build_dir(), "songbox-play"), "--repeat-song", song],
}


class DeviceLossCase(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="songbox-loss-")
        self.addCleanup(shutil.rmtree, self.work, True)
        self.server = SoundServer(self.work)
        self.addCleanup(self.server.stop)
        if not self.server.start():
            self.skipTest("the sound server did not start")

    def play(self, name):
        argv = PLAYERS[name](os.environ["SONGBOX_SONG"])
        run = PlayerRun(argv, stdin="pipe", env=self.server.player_env())
        self.addCleanup(run.stop)
        run.wait_for_lines(1)
        return run

    def stderr_lines(self, run):
        return run.errors.decode(errors="replace").splitlines()

    def wait_for_error(self, run, text, count=1):
        run.wait_until(lambda: sum(text in line for line in self.stderr_lines(run)) >= count,
                       f"{text!r} on standard error", NEWS_TIMEOUT)

    def end_with_escape(self, run):
        run.send(ESC)
        status = run.wait_exit()
        self.assertEqual(status, 0, run.describe())

    def render(self, seconds):
        path = os.path.join(self.work, "render.wav")
        tool = os.path.join(build_dir(), "songbox-render")
        subprocess.run([tool, os.environ["SONGBOX_SONG"], "-o", path, "--seconds", str(seconds)], check=True)
        from wav_frames import read_frames
        return read_frames(path)


class KillAndRestartTest(DeviceLossCase):
    def check(self, name):
        run = self.play(name)
        run.run_for(PLAY_BEFORE_KILL)
        self.server.kill()
        self.wait_for_error(run, "sound lost: ")
        time.sleep(DOWN_SECONDS)
        self.assertTrue(self.server.start(), "the server did not start again")
        self.wait_for_error(run, "sound back")
        run.run_for(PLAY_AFTER_RETURN)
        self.end_with_escape(run)

        lines = self.stderr_lines(run)
        self.assertRegex(lines[0], rf"^{name}: sound lost: .+; trying again$", run.describe())
        self.assertEqual(lines[1], f"{name}: sound back", run.describe())
        for line in lines[2:]:
            self.assertRegex(line, rf"^{name}: \d+ dropouts \(\d+ ms of silence\)$", "nothing else")

        render = self.render(int(PLAY_BEFORE_KILL + PLAY_AFTER_RETURN + DOWN_SECONDS) + 10)
        before, after = (read_raw(path) for path in self.server.captures)
        song_start = first_sounding_frame(before) - first_sounding_frame(render)
        heard_to = last_sounding_frame(before) + 1 - song_start   # song frame: the end of what was heard
        resumed_at = first_sounding_frame(after)
        self.assertIsNotNone(resumed_at, "nothing captured after the restart")
        # A song repeats itself: the piece is looked for where the restart
        # may land, from what may be repeated to what may be skipped.
        piece = after[resumed_at * FRAME_BYTES:(resumed_at + MATCH_FRAMES) * FRAME_BYTES]
        earliest = max(0, heard_to - int(REPEAT_MOST * RATE))
        latest = heard_to + int(NOT_HEARD_SLACK * RATE)
        found = render.find(piece, earliest * FRAME_BYTES, latest * FRAME_BYTES + len(piece))
        while found >= 0 and found % FRAME_BYTES:
            found = render.find(piece, found + 1, latest * FRAME_BYTES + len(piece))
        sys.stderr.write(f"\n{name}: stderr {lines}\n{name}: heard up to song frame {heard_to} "
                         f"({heard_to / RATE:.3f} s) before the kill; after the restart, heard from song frame "
                         f"{found // FRAME_BYTES if found >= 0 else None}\n")
        self.assertGreaterEqual(found, 0, f"the sound after the restart is not the song from song frame "
                                f"{earliest} to {latest}: repeated further back, or skipped ahead")
        resumed_from = found // FRAME_BYTES   # song frame
        # From there on, the song as rendered, to the end of the capture.
        rest = after[resumed_at * FRAME_BYTES:].rstrip(b"\0")
        self.assertEqual(rest, render[found:found + len(rest)], "the sound after the restart is the song's")

    def test_songbox(self):
        self.check("songbox")

    def test_songbox_play(self):
        self.check("songbox-play")


class KillForGoodTest(DeviceLossCase):
    def test_songbox(self):
        run = self.play("songbox")
        run.run_for(PLAY_BEFORE_KILL)
        self.server.kill()
        self.wait_for_error(run, "sound lost: ")
        lines_at_loss = len(run.lines)
        run.run_for(HOLD_SECONDS)
        held = run.lines[lines_at_loss:]
        self.assertGreater(len(held), 5, run.describe())
        shown = {(line.order, line.row, line.seconds) for line in held}
        self.assertEqual(len(shown), 1, f"the status line moved while the device was gone: {sorted(shown)}")
        self.end_with_escape(run)
        lines = self.stderr_lines(run)
        self.assertEqual(len(lines), 1, run.describe())
        self.assertRegex(lines[0], r"^songbox: sound lost: .+; trying again$")


class StoppedPlayerTest(DeviceLossCase):
    def check(self, name):
        run = self.play(name)
        run.run_for(PLAY_BEFORE_KILL + 0.5)   # the device buffer full
        os.kill(run.process.pid, signal.SIGSTOP)
        time.sleep(STOP_SECONDS)
        os.kill(run.process.pid, signal.SIGCONT)
        run.run_for(PLAY_AFTER_RETURN)
        self.end_with_escape(run)
        lines = self.stderr_lines(run)
        sys.stderr.write(f"\n{name}: stderr {lines}\n")
        self.assertEqual(len(lines), 1, run.describe())
        self.assertRegex(lines[0], rf"^{name}: 1 dropouts \(\d+ ms of silence\)$")
        silence_ms = int(lines[0].split("(")[1].split()[0])
        self.assertGreater(silence_ms, 0)
        self.assertLess(silence_ms, STOP_SECONDS * 1000 + 500)

    def test_songbox(self):
        self.check("songbox")

    def test_songbox_play(self):
        self.check("songbox-play")


if __name__ == "__main__":
    if shutil.which("pulseaudio") is None or shutil.which("parec") is None:
        print("SKIP: pulseaudio and parec are not installed (scripts/setup installs them)")
        sys.exit(SKIPPED)
    suite = sys.argv[1] if len(sys.argv) > 1 else None
    if suite is None:
        sys.exit("usage: device_loss_audio.py SUITE")
    loaded = unittest.defaultTestLoader.loadTestsFromName(suite, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(loaded)
    if result.wasSuccessful() and result.skipped and not result.testsRun - len(result.skipped):
        print("SKIP: " + "; ".join(reason for _, reason in result.skipped))
        sys.exit(SKIPPED)
    sys.exit(0 if result.wasSuccessful() else 1)
