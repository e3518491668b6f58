#!/usr/bin/env python3
"""The songbox player end to end on its console: the banner and status lines,
ESC and other keys through a pipe and through a pseudo-terminal, the end of
input, the stop signals, and the terminal settings it leaves behind.

Runs build/songbox (SONGBOX_BUILD_DIR). Whether or not an audio device opens,
the player prints the same banner and status lines; these tests hold in both
cases. When none opens, one line on standard error says why (on a terminal it
comes before the banner); NoSoundTest makes sure of that case. Usage: player_console.py [unittest arguments, e.g. a test class name]
"""

import os
import re
import signal
import sys
import tempfile
import termios
import time
import unittest

from player_driver import (BANNER, ESC, STATUS_INTERVAL, STATUS_LINE, HeldUp, PlayerRun, build_dir,
                           player_path)

# After the pass that sees ESC or a stop signal: one more status line, then a
# pause. Times are known within bounds (see player_driver), which this process
# being held up widens; a check whose bounds straddle its limit is made again.
FINAL_PAUSE_MIN = STATUS_INTERVAL * 0.5
HELD_UP_ATTEMPTS = 5
WHOLE_RUN = re.compile(rb"(?:" + STATUS_LINE.pattern + rb")+")
TERMINAL_LFLAG = 3   # index of c_lflag in termios.tcgetattr's list
# The one line when no audio device opens: what failed and the ALSA reason.
NO_SOUND = re.compile(rb'songbox: no sound: cannot open ALSA device "default": [^\r\n]+\r?\n')
# An ALSA configuration whose default PCM is a sound card that does not exist.
MISSING_CARD_CONFIG = "pcm.!default { type hw card 97 }\n"


def without_no_sound_line(data):
    """data less a leading no-sound line, and that line (empty when there is none)."""
    match = NO_SOUND.match(data)
    return (data[match.end():], match.group(0)) if match else (data, b"")


class PlayerTestCase(unittest.TestCase):
    def start(self, stdin="pipe", argv=None, env=None):
        run = PlayerRun(argv or [player_path()], stdin, env=env)
        self.addCleanup(run.stop)
        return run

    def assert_played_and_ended(self, run, newline=b"\n", banner=BANNER):
        """Banner, status lines only, and one line feed after the last of them;
        on standard error nothing but the line saying there is no sound."""
        errors, _ = without_no_sound_line(run.errors)
        self.assertEqual(errors, b"", "nothing else is printed on standard error")
        output, _ = without_no_sound_line(run.output)   # a terminal shows both streams
        self.assertTrue(output.startswith(banner), run.describe())
        body = output[len(banner):]
        self.assertTrue(body.endswith(newline), f"a line feed ends the last status line: {run.describe()}")
        self.assertIsNotNone(WHOLE_RUN.fullmatch(body[:-len(newline)]), run.describe())
        self.assert_status_lines_consistent(run.lines)

    def assert_status_lines_consistent(self, lines):
        self.assertTrue(lines)
        for line in lines:
            self.assertEqual(line.marker, "TICK" if line.row % 8 == 0 else "    ",
                             f"marker of row {line.row}")
        seconds = [line.seconds for line in lines]
        self.assertEqual(seconds, sorted(seconds), "the time shown never goes back")

    def measure(self, check, *args):
        """Runs check, again when this process was held up too long to tell."""
        for attempt in range(1, HELD_UP_ATTEMPTS + 1):
            try:
                return check(*args)
            except HeldUp as held:
                print(f"{self.id()}: held up in attempt {attempt}: {held}", file=sys.stderr)
                last = held
        self.fail(f"held up in {HELD_UP_ATTEMPTS} attempts in a row, the last: {last}")

    def assert_at_least(self, bounds, minimum, what):
        """bounds: (at least, at most) of a measured number of seconds."""
        low, high = bounds
        if low >= minimum:
            return
        self.assertGreaterEqual(high, minimum, f"{what}: {high:.3f} s at most")
        raise HeldUp(f"{what}: between {low:.3f} and {high:.3f} s, to be at least {minimum} s")

    def assert_at_most(self, bounds, maximum, what):
        low, high = bounds
        if high <= maximum:
            return
        self.assertLessEqual(low, maximum, f"{what}: {low:.3f} s at least")
        raise HeldUp(f"{what}: between {low:.3f} and {high:.3f} s, to be at most {maximum} s")

    def lines_after_taking(self, run, request):
        if not request.exact:
            raise HeldUp("status lines printed before the request was taken may not all have been read")
        return len(run.lines) - request.lines_before

    def assert_one_more_line_then_pause(self, run, request):
        self.assertEqual(self.lines_after_taking(run, request), 1,
                         f"status lines after the request was taken: {run.describe()}")
        self.assert_at_least(run.pause_after_last_line(), FINAL_PAUSE_MIN,
                             "the pause that follows the last status line")

    def assert_terminal_as_before(self, run):
        self.assertEqual(run.terminal_after, run.terminal_before)


class PipeTest(PlayerTestCase):
    def test_escape_waiting_at_start_ends_after_the_first_line(self):
        self.measure(self.check_escape_waiting_at_start)

    def check_escape_waiting_at_start(self):
        run = self.start(stdin=ESC)
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assert_played_and_ended(run)
        self.assertEqual(len(run.lines), 1)
        self.assert_at_least(run.pause_after_last_line(), FINAL_PAUSE_MIN,
                             "the pause that follows the only status line")

    def test_escape_during_play_gives_exactly_one_more_line(self):
        self.measure(self.check_escape_during_play)

    def check_escape_during_play(self):
        run = self.start()
        run.wait_for_lines(3)
        request = run.press(ESC)
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assert_played_and_ended(run)
        self.assert_one_more_line_then_pause(run, request)

    def test_status_lines_come_every_300_ms(self):
        self.measure(self.check_status_interval)

    def check_status_interval(self):
        run = self.start()
        first = run.wait_for_lines(1)
        waited = run.seconds_waiting_for_a_processor()
        intervals = 5
        last = run.wait_for_lines(1 + intervals)
        waited = run.seconds_waiting_for_a_processor() - waited
        run.send(ESC)
        self.assertEqual(run.wait_exit(), 0, run.describe())
        elapsed = (last.not_before - first.arrived, last.arrived - first.not_before)
        self.assert_at_least([bound / intervals for bound in elapsed], STATUS_INTERVAL * 0.9,
                             "the time between status lines")
        # Time spent waiting for a processor is the busy machine's, not the player's.
        self.assert_at_most([(bound - waited) / intervals for bound in elapsed], STATUS_INTERVAL * 1.5,
                            "the time between status lines, less waits for a processor")

    def test_other_keys_are_read_one_per_line_and_ignored(self):
        self.measure(self.check_other_keys)

    def check_other_keys(self):
        run = self.start()
        run.wait_for_lines(2)
        # Ctrl-C and q arrive as plain key codes through a pipe; ESC is the fourth key.
        request = run.press(b"q\x03 " + ESC)
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assert_played_and_ended(run)
        self.assertEqual(self.lines_after_taking(run, request), 4, run.describe())

    def test_end_of_input_is_no_key(self):
        for stdin in (b"", "devnull", "closed", b"abc"):
            with self.subTest(stdin=stdin):
                run = self.start(stdin=stdin)
                run.wait_for_lines(1)
                cpu_before, wall_before = run.cpu_seconds(), time.monotonic()
                # Well past the end of input, which comes at the latest in the fourth pass.
                run.wait_for_lines(5)
                self.assertIsNone(run.process.poll(), f"still playing: {run.describe()}")
                cpu = run.cpu_seconds() - cpu_before
                self.assertLess(cpu, 0.5 * (time.monotonic() - wall_before), "no busy loop")
                run.signal(signal.SIGTERM)
                self.assertEqual(run.wait_exit(), -signal.SIGTERM, run.describe())
                self.assert_played_and_ended(run)


class SignalTest(PlayerTestCase):
    def test_stop_signals_end_the_player_like_escape(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(number).name):
                self.measure(self.check_stop_signal, number)

    def check_stop_signal(self, number):
        run = self.start()
        run.wait_for_lines(2)
        request = run.send_signal(number)
        # Shut down like ESC, then died of the signal for the caller to see.
        self.assertEqual(run.wait_exit(), -number, run.describe())
        self.assert_played_and_ended(run)
        self.assert_one_more_line_then_pause(run, request)

    def test_a_second_signal_ends_the_player_at_once(self):
        self.measure(self.check_second_signal)

    def check_second_signal(self):
        run = self.start()
        run.wait_for_lines(2)
        # Sent once the first is handled: two pending signals would merge into one.
        first = run.send_signal(signal.SIGTERM)
        second = run.signal(signal.SIGTERM)
        # The orderly end comes after one more line and pause, which began
        # after the first signal was handled.
        if second - first.taken_after >= STATUS_INTERVAL:
            raise HeldUp(f"the second signal went {second - first.taken_after:.3f} s after the first "
                         "was handled, maybe after the orderly end began")
        self.assertEqual(run.wait_exit(), -signal.SIGTERM, run.describe())
        self.assertFalse(run.output.endswith(b"\n"), "no orderly shutdown: " + run.describe())


class TerminalTest(PlayerTestCase):
    def assert_keyboard_mode(self, run):
        flags = run.terminal_settings()[TERMINAL_LFLAG]
        self.assertEqual(flags & (termios.ICANON | termios.ECHO), 0, "no line editing, no echo")
        self.assertTrue(flags & termios.ISIG, "Ctrl-C still interrupts")

    def wait_for_keyboard_mode(self, run, what):
        """The player sets the mode at its next look at the keyboard."""
        run.wait_until(lambda: run.terminal_settings()[TERMINAL_LFLAG] & (termios.ICANON | termios.ECHO) == 0,
                       what)
        self.assert_keyboard_mode(run)

    def test_escape_on_a_terminal(self):
        self.measure(self.check_escape_on_a_terminal)

    def check_escape_on_a_terminal(self):
        run = self.start(stdin="terminal")
        run.wait_for_lines(2)
        self.assert_keyboard_mode(run)
        request = run.press(ESC)
        self.assertEqual(run.wait_exit(), 0, run.describe())
        # The terminal turns each line feed into a carriage return and a line feed.
        self.assert_played_and_ended(run, newline=b"\r\n", banner=BANNER.replace(b"\n", b"\r\n"))
        self.assertNotIn(b"^[", run.output, "keys are not echoed")
        self.assert_one_more_line_then_pause(run, request)
        self.assert_terminal_as_before(run)

    def test_keys_that_send_escape_sequences_are_not_escape(self):
        self.measure(self.check_escape_sequences)

    def check_escape_sequences(self):
        run = self.start(stdin="terminal")
        run.wait_for_lines(2)
        for key in (b"\x1b[A", b"\x1bOP", b"\x1b[15~", b"\x1bx"):   # up, F1, F5, Alt-x
            request = run.press(key)
            # Taken as ESC, it would have ended the player after one more line.
            run.wait_for_lines(request.lines_before + 2)
            self.assertIsNone(run.process.poll(), f"{key!r} ended the player: {run.describe()}")
        request = run.press(ESC)
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assert_one_more_line_then_pause(run, request)
        self.assert_terminal_as_before(run)

    def test_escape_pressed_twice_quits(self):
        run = self.start(stdin="terminal")
        run.wait_for_lines(2)
        run.send(ESC + ESC)
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assert_terminal_as_before(run)

    def test_ctrl_c_restores_the_terminal(self):
        self.measure(self.check_ctrl_c)

    def check_ctrl_c(self):
        run = self.start(stdin="terminal")
        run.wait_for_lines(2)
        self.assert_keyboard_mode(run)
        request = run.press_signal_key(b"\x03", signal.SIGINT)
        self.assertEqual(run.wait_exit(), -signal.SIGINT, run.describe())
        self.assert_played_and_ended(run, newline=b"\r\n", banner=BANNER.replace(b"\n", b"\r\n"))
        self.assert_one_more_line_then_pause(run, request)
        self.assert_terminal_as_before(run)

    def test_ctrl_backslash_restores_the_terminal(self):
        run = self.start(stdin="terminal")
        run.wait_for_lines(2)
        run.send(b"\x1c")
        self.assertEqual(run.wait_exit(), -signal.SIGQUIT, run.describe())
        self.assert_terminal_as_before(run)

    def test_output_closed_by_its_reader_restores_the_terminal(self):
        # The keyboard is the terminal, the output goes to a reader that stops early.
        run = self.start(stdin="terminal", argv=["/bin/sh", "-c", f"'{player_path()}' | head -c 400"])
        self.assertEqual(run.wait_exit(), 0, run.describe())
        output, _ = without_no_sound_line(run.output)
        self.assertEqual(len(output.replace(b"\r\n", b"\n")), 400)
        self.assert_terminal_as_before(run)

    def test_ctrl_z_gives_the_terminal_back_until_fg(self):
        run = self.start(stdin="terminal")
        run.wait_for_lines(2)
        player = run.job_pid()
        run.send(b"\x1a")
        wait_for_state(player, "T")
        self.assertEqual(run.terminal_settings(), run.terminal_before, "restored while stopped")
        run.bring_to_foreground()
        self.wait_for_keyboard_mode(run, "the keyboard mode after fg")
        run.wait_for_lines(len(run.lines) + 2)   # and it plays on
        run.send(ESC)
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assert_terminal_as_before(run)

    def test_in_the_background_the_terminal_is_left_alone_until_fg(self):
        run = self.start(stdin="background terminal")
        run.wait_for_lines(3)
        self.assertEqual(run.terminal_settings(), run.terminal_before)
        self.assertNotEqual(state_of(run.job_pid()), "T", "never stopped for touching the terminal")
        run.bring_to_foreground()
        self.wait_for_keyboard_mode(run, "the keyboard mode after fg")
        run.wait_for_lines(len(run.lines) + 2)   # and it plays on
        run.send(ESC)
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assert_terminal_as_before(run)


def state_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


def wait_for_state(pid, state, timeout=10.0):
    deadline = time.monotonic() + timeout
    while state_of(pid) != state:
        if time.monotonic() > deadline:
            raise AssertionError(f"process {pid} not in state {state}")
        time.sleep(0.01)


class LoadFailureTest(PlayerTestCase):
    def test_a_song_that_does_not_load_prints_one_message(self):
        # Built without a song: the stream is empty and the load fails.
        player = os.path.join(build_dir(), "tests", "songbox_without_song")
        for stdin in ("pipe", "terminal"):
            with self.subTest(stdin=stdin):
                run = self.start(stdin=stdin, argv=[player])
                self.assertEqual(run.wait_exit(), 1, run.describe())
                expected = b"Error loading song\n" if stdin == "pipe" else b"Error loading song\r\n"
                self.assertEqual(run.output, expected)
                self.assertEqual(run.errors, b"")
                if stdin == "terminal":
                    self.assert_terminal_as_before(run)


class NoSoundTest(PlayerTestCase):
    """ALSA pointed at a card that does not exist: the default device cannot open."""

    def no_device_environment(self):
        config = tempfile.NamedTemporaryFile("w", suffix=".conf", prefix="songbox-no-sound-")
        self.addCleanup(config.close)
        config.write(MISSING_CARD_CONFIG)
        config.flush()
        return {"ALSA_CONFIG_PATH": config.name}

    def test_one_line_on_standard_error_and_the_output_as_designed(self):
        env = self.no_device_environment()
        for stdin in ("pipe", "terminal"):
            with self.subTest(stdin=stdin):
                run = self.start(stdin=stdin, env=env)
                run.wait_for_lines(3)
                run.press(ESC)
                self.assertEqual(run.wait_exit(), 0, run.describe())
                newline = b"\n" if stdin == "pipe" else b"\r\n"
                output, line = without_no_sound_line(run.output)
                if stdin == "pipe":
                    self.assertEqual(line, b"", "nothing but the designed output on standard output")
                    output, line = run.output, run.errors
                    self.assertIsNotNone(NO_SOUND.fullmatch(line), f"one line on standard error: {run.describe()}")
                else:
                    self.assertNotEqual(line, b"", f"the line comes before the banner: {run.describe()}")
                    self.assert_terminal_as_before(run)
                self.assertTrue(line.endswith(newline) and line.count(b"\n") == 1)
                self.assertNotIn(b'"default": \n', line, "the ALSA reason is given")
                # Nothing plays, so every status line stands at the start.
                still = b"ord  0 row  0 seconds  0.00 TICK      \r"
                banner = BANNER if stdin == "pipe" else BANNER.replace(b"\n", b"\r\n")
                self.assertEqual(output, banner + still * len(run.lines) + newline, run.describe())


if __name__ == "__main__":
    unittest.main(verbosity=2)
