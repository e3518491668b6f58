#!/usr/bin/env python3
"""songbox-play end to end, through a pipe and a pseudo-terminal, with small
modules built here: the order of the songs, next and previous, pause, the end
of the list, --loop and --repeat-song, files that do not load in the middle of
the list, and the stop signals.

Runs build/tests/songbox_play_on_clock (SONGBOX_BUILD_DIR): songbox-play on a
device that plays in real time without sound hardware, so the time shown and
the ends of songs move as they would on a sound card. One test runs
build/songbox-play itself with ALSA pointed at a card that does not exist.
Usage: play_console.py [unittest arguments, e.g. a test class name]
"""

import os
import re
import signal
import struct
import tempfile
import time
import unittest

from player_driver import ESC, PlayerRun, build_dir

TITLE = re.compile(rb'\[(?P<number>\d+)/(?P<count>\d+)\] (?P<path>[^\r\n]*): "(?P<name>[^"\r\n]*)"'
                   rb'(?: \((?P<tracker>[^)\r\n]*)\))?\r?\n')
BLOCK_SECONDS = 884 / 44100   # one block of the ring
SONG_TIMEOUT = 30.0   # seconds: a short song ends well within this, even under sanitizers
KEY = {"next": b"n", "previous": b"p", "pause": b" ", "quit": b"q"}

# Songs of one empty pattern: with speed 1 and 250 bpm a tick is 441 frames,
# 10 ms, so a pass lasts rows x orders x 10 ms.
SHORT = dict(rows=40, orders=3, speed=1, bpm=250)     # 1.2 s
LONG = dict(rows=64, orders=1, speed=31, bpm=32)      # 31 ticks of 78 ms a row: 155 s
ORDERS = dict(rows=8, orders=4, speed=31, bpm=32)     # four orders of 19 s each


def xm_bytes(name, rows, orders, speed, bpm, channels=2):
    """An XM module of one empty pattern played orders times, no instruments."""
    header = bytearray(b"Extended Module: ")
    header += name.encode().ljust(20, b"\0")[:20]
    header += b"\x1a" + b"play_console.py".ljust(20, b" ")
    header += struct.pack("<HIHHHHHHHH", 0x0104, 276, orders, 0, channels, 1, 0, 1, speed, bpm)
    header += bytes(256)   # order table: every order plays pattern 0
    pattern = struct.pack("<IBHH", 9, 0, rows, 0)   # packed size 0: empty
    return bytes(header) + pattern


class PlayTestCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory(prefix="songbox-play-")
        self.addCleanup(self.directory.cleanup)

    def module(self, name, song=SHORT, **changes):
        path = os.path.join(self.directory.name, name + ".xm")
        with open(path, "wb") as out:
            out.write(xm_bytes(name, **dict(song, **changes)))
        return path

    def file(self, name, content):
        path = os.path.join(self.directory.name, name)
        with open(path, "wb") as out:
            out.write(content)
        return path

    def start(self, files, options=(), stdin="pipe", program=None, env=None):
        program = program or os.path.join(build_dir(), "tests", "songbox_play_on_clock")
        run = PlayerRun([program, *options, *files], stdin, env=env)
        self.addCleanup(run.stop)
        return run

    # ---- reading the output -------------------------------------------------

    def titles(self, run):
        return [(int(m["number"]), m["name"].decode()) for m in TITLE.finditer(run.output)]

    def songs(self, run):
        """(number, name, status lines) of each song, in the order played."""
        found = []
        marks = list(TITLE.finditer(run.output))
        for i, mark in enumerate(marks):
            end = marks[i + 1].start() if i + 1 < len(marks) else len(run.output)
            lines = [line for line in run.lines if mark.end() < line.end <= end]
            found.append((int(mark["number"]), mark["name"].decode(), lines))
        return found

    def wait_for_title(self, run, count, timeout=SONG_TIMEOUT):
        run.wait_until(lambda: len(self.titles(run)) >= count, f"{count} song titles", timeout)

    def wait_for_song_lines(self, run, count):
        """Waits for count status lines of the song playing now."""
        run.wait_until(lambda: self.songs(run) and len(self.songs(run)[-1][2]) >= count,
                       f"{count} status lines of the song")

    def press(self, run, key):
        run.press(KEY[key])

    def assert_ended_cleanly(self, run, status=0):
        self.assertEqual(run.wait_exit(timeout=SONG_TIMEOUT), status, run.describe())
        self.assertTrue(run.output.endswith(b"\n"), "a line feed ends the last status line: " + run.describe())


class PipeTest(PlayTestCase):
    def test_songs_play_in_order_once_through_to_the_end_of_the_list(self):
        files = [self.module(name) for name in ("first", "second", "third")]
        run = self.start(files)
        self.assert_ended_cleanly(run)
        self.assertEqual(run.errors, b"")
        songs = self.songs(run)
        self.assertEqual([(number, name) for number, name, _ in songs], [(1, "first"), (2, "second"), (3, "third")])
        self.assertEqual(self.titles(run), [(1, "first"), (2, "second"), (3, "third")])
        self.assertIn(b'[1/3] ' + files[0].encode() + b': "first" (play_console.py)', run.output)
        for number, name, lines in songs:
            seconds = [line.seconds for line in lines]
            self.assertTrue(seconds, f"status lines of {name}")
            self.assertEqual(seconds, sorted(seconds), f"{name}: the time shown never goes back")
            # One pass and no more: each song's time starts again and stays within its 1.2 s.
            self.assertLessEqual(seconds[-1], 1.2, name)
        # And no less: from one title to the next, at least the pass played
        # but for its last block, which ends the song as it starts to play
        # (written is known within bounds; this uses the wide one, which holds
        # however this process was held up).
        starts = [run.written(mark.start()) for mark in TITLE.finditer(run.output)]
        for (first_not_before, _), (_, second_arrived) in zip(starts, starts[1:]):
            self.assertGreaterEqual(second_arrived - first_not_before, 1.2 - BLOCK_SECONDS,
                                    f"a song ended early: {run.describe()} {run._chunks}")

    def test_next_and_previous(self):
        files = [self.module(name, LONG) for name in ("one", "two", "three")]
        run = self.start(files)
        expected = [1]
        for key, number in (("next", 2), ("next", 3), ("previous", 2), ("previous", 1), ("previous", 1)):
            self.wait_for_song_lines(run, 1)
            self.press(run, key)
            expected.append(number)
            self.wait_for_title(run, len(expected))
        self.wait_for_song_lines(run, 1)
        self.press(run, "quit")
        self.assert_ended_cleanly(run)
        self.assertEqual([number for number, _ in self.titles(run)], expected)

    def test_next_after_the_last_song_ends_the_list(self):
        run = self.start([self.module("only", LONG)])
        self.wait_for_song_lines(run, 1)
        self.press(run, "next")
        self.assert_ended_cleanly(run)
        self.assertEqual(self.titles(run), [(1, "only")])

    def test_pause_stops_the_time_shown_until_resumed(self):
        run = self.start([self.module("steady", LONG)])
        run.wait_until(lambda: run.lines and run.lines[-1].seconds >= 0.3, "some time played")
        request = run.press(KEY["pause"])
        # The display stands still once the renderer has seen the device hold.
        held_lines = 4
        run.wait_until(lambda: len(run.lines) >= request.lines_before + held_lines
                       and len({line.seconds for line in run.lines[-held_lines:]}) == 1,
                       "the time shown to stand still")
        held = run.lines[-1].seconds
        count = len(run.lines)
        run.wait_for_lines(count + 3)   # another second at least
        self.assertEqual({line.seconds for line in run.lines[count - held_lines:]}, {held},
                         "no time passes while paused: " + run.describe())
        self.press(run, "pause")
        run.wait_until(lambda: run.lines[-1].seconds > held, "the time to go on after the resume")
        self.press(run, "quit")
        self.assert_ended_cleanly(run)
        self.assertEqual(self.titles(run), [(1, "steady")], "a pause is no new song")

    def test_files_that_do_not_load_are_told_and_passed_over(self):
        files = [
            self.module("good one"),
            os.path.join(self.directory.name, "missing\x1b[2J.xm"),
            self.file("text.xm", b"not a module at all\n"),
            self.module("too wide", channels=33),
            self.module("good two"),
        ]
        run = self.start(files)
        self.assert_ended_cleanly(run, status=1)
        self.assertEqual(self.titles(run), [(1, "good one"), (5, "good two")])
        self.assertEqual(run.errors.decode().splitlines(), [
            f"songbox-play: '{files[1]}': cannot open: No such file or directory".replace("\x1b", "\\x1B"),
            f"songbox-play: '{files[2]}': not an XM module",
            f"songbox-play: '{files[3]}': refused by a limit: more than 32 channels",
        ])

    def test_a_list_where_nothing_loads(self):
        for options in ((), ("--loop",)):
            with self.subTest(options=options):
                run = self.start([self.file("a.xm", b""), self.file("b.xm", b"x")], options)
                self.assertEqual(run.wait_exit(timeout=SONG_TIMEOUT), 1, run.describe())
                self.assertEqual(len(run.errors.splitlines()), 2, "each told once: " + run.describe())
                self.assertEqual(run.output, b"")

    def test_loop_plays_the_list_again(self):
        run = self.start([self.module("a"), self.module("b")], ["--loop"])
        self.wait_for_title(run, 5, timeout=4 * SONG_TIMEOUT)
        self.press(run, "quit")
        self.assert_ended_cleanly(run)
        self.assertEqual([name for _, name in self.titles(run)][:5], ["a", "b", "a", "b", "a"])

    def test_a_song_that_repeats_plays_on_without_a_new_title(self):
        # Each option alone makes a single file play on past its end, as the song loops.
        for options in (["--repeat-song"], ["--loop"], ["--repeat-song", "--loop"]):
            with self.subTest(options=options):
                run = self.start([self.module("round", orders=1)], options)   # a pass of 0.4 s
                run.wait_until(lambda: run.lines and run.lines[-1].seconds >= 1.3, "three passes",
                               SONG_TIMEOUT)
                self.press(run, "quit")
                self.assert_ended_cleanly(run)
                self.assertEqual(self.titles(run), [(1, "round")])

    def test_repeat_song_moves_on_only_on_request(self):
        run = self.start([self.module("a", orders=1), self.module("b", orders=1)], ["--repeat-song"])
        run.wait_until(lambda: run.lines and run.lines[-1].seconds >= 1.0, "past the end of a pass")
        self.press(run, "next")
        self.wait_for_title(run, 2)
        self.press(run, "next")
        self.assert_ended_cleanly(run)
        self.assertEqual(self.titles(run), [(1, "a"), (2, "b")])

    def test_other_keys_are_ignored(self):
        run = self.start([self.module("calm", LONG)])
        self.wait_for_song_lines(run, 1)
        run.press(b"xN\x03\t\r\n")
        count = len(run.lines)
        run.wait_for_lines(count + 2)
        self.assertIsNone(run.process.poll())
        run.press(ESC)
        self.assert_ended_cleanly(run)
        self.assertEqual(self.titles(run), [(1, "calm")])

    def test_end_of_input_is_no_key(self):
        run = self.start([self.module("short")], stdin=b"")
        self.assert_ended_cleanly(run)
        self.assertEqual(self.titles(run), [(1, "short")])


class SignalTest(PlayTestCase):
    def test_stop_signals_end_the_player_after_shutting_down(self):
        for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=signal.Signals(number).name):
                run = self.start([self.module("long", LONG), self.module("next")])
                self.wait_for_song_lines(run, 2)
                run.send_signal(number)
                self.assert_ended_cleanly(run, status=-number)
                self.assertEqual(self.titles(run), [(1, "long")], "no next song after a signal")
                self.assertEqual(run.errors, b"")


class TerminalTest(PlayTestCase):
    def test_keys_on_a_terminal(self):
        run = self.start([self.module("one", LONG), self.module("two", LONG)], stdin="terminal")
        self.wait_for_song_lines(run, 1)
        for key in (b"\x1b[A", b"\x1b[B", b"\x1bOP"):   # up, down, F1
            request = run.press(key)
            run.wait_for_lines(request.lines_before + 2)
            self.assertIsNone(run.process.poll(), f"{key!r} ended the player: {run.describe()}")
        self.assertEqual(self.titles(run), [(1, "one")], "other arrows and function keys change nothing")
        self.press(run, "next")
        self.wait_for_title(run, 2)
        self.press(run, "pause")
        run.wait_until(lambda: len(run.lines) >= 4 and len({line.seconds for line in run.lines[-4:]}) == 1,
                       "the time shown to stand still")
        self.press(run, "pause")
        held = run.lines[-1].seconds
        run.wait_until(lambda: run.lines[-1].seconds > held, "the time to go on after the resume")
        self.press(run, "previous")
        self.wait_for_title(run, 3)
        run.press(ESC)
        self.assertEqual(run.wait_exit(timeout=SONG_TIMEOUT), 0, run.describe())
        self.assertEqual([number for number, _ in self.titles(run)], [1, 2, 1])
        self.assertTrue(run.output.endswith(b"\r\n"))
        self.assertEqual(run.terminal_after, run.terminal_before)

    def test_arrows_move_between_orders(self):
        run = self.start([self.module("orders", ORDERS)], stdin="terminal")
        self.wait_for_song_lines(run, 1)
        # Right, right, left, then left twice more: the first order has none before it,
        # so the song starts again; the application-mode form (ESC O) works alike.
        for key, order in ((b"\x1b[C", 1), (b"\x1bOC", 2), (b"\x1b[D", 1), (b"\x1b[D", 0), (b"\x1b[D", 0)):
            request = run.press(key)
            run.wait_until(lambda: len(run.lines) > request.lines_before + 1 and run.lines[-1].order == order
                           and run.lines[-1].row == 0, f"order {order} after {key!r}: {run.describe()}")
        self.assertEqual(self.titles(run), [(1, "orders")], "a seek is no new song")
        run.press(ESC)
        self.assertEqual(run.wait_exit(timeout=SONG_TIMEOUT), 0, run.describe())
        self.assertEqual(run.terminal_after, run.terminal_before)

    def test_ctrl_c_on_a_terminal(self):
        run = self.start([self.module("one", LONG)], stdin="terminal")
        self.wait_for_song_lines(run, 1)
        run.press_signal_key(b"\x03", signal.SIGINT)
        self.assertEqual(run.wait_exit(timeout=SONG_TIMEOUT), -signal.SIGINT, run.describe())
        self.assertEqual(run.terminal_after, run.terminal_before)


class NoSoundTest(PlayTestCase):
    def test_no_device_is_told_and_ends_the_player(self):
        config = self.file("no-card.conf", b"pcm.!default { type hw card 97 }\n")
        run = self.start([self.module("song")], program=os.path.join(build_dir(), "songbox-play"),
                         env={"ALSA_CONFIG_PATH": config})
        self.assertEqual(run.wait_exit(timeout=SONG_TIMEOUT), 1, run.describe())
        self.assertRegex(run.errors.decode(), r'^songbox-play: no sound: cannot open ALSA device "default": .+\n$')
        self.assertEqual(self.titles(run), [(1, "song")])


if __name__ == "__main__":
    unittest.main(verbosity=2)
