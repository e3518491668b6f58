#!/usr/bin/env python3
"""songbox-play's view of the pattern, end to end, in a pseudo-terminal of a
fixed size whose screen is kept by a terminal emulator (python3-pyte, with the
alternate screen added here): the row highlighted follows the row timeline
that songbox-render writes, the cells are in FastTracker 2's notation, a
resize redraws at the new size, v switches to the status line and back, every
way out gives the screen and the terminal back as they were, and when the
output is not a terminal, or the terminal is too small, the status line is
printed as always.

Runs build/tests/songbox_play_on_clock (SONGBOX_BUILD_DIR), which plays in
real time without sound hardware; the timeline test needs a module of the
corpus in ../shared (SONGBOX_SHARED_DIR) and is skipped without it.
Usage: play_view.py [unittest arguments, e.g. a test class name]
"""

import copy
import os
import re
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import pyte

from play_console import SHORT, xm_bytes
from player_driver import ESC, STATUS_LINE, PlayerRun, build_dir

SHARED = os.environ.get("SONGBOX_SHARED_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "shared")
CORPUS_SONG = os.path.join(SHARED, "corpus", "heroes-sound-tracks__heroes02.xm")   # 50 ms rows, 10 channels
RATE = 44100
FRAME_END = b"\x1b[?2026l"   # a synchronized update ends each frame
VIEW_TIMEOUT = 30.0          # seconds: loading, the first frame, a resize seen, even under sanitizers
SIZE = (100, 30)             # columns, lines
HEADER_LINES = 3
# The second line of the view: order/length, pattern, row/rows, time, and paused.
POSITION = re.compile(r"ord (?P<order>\d+)/\d+ pat \d+ row (?P<row>\d+)/\d+ "
                      r"(?P<minutes>\d+):(?P<seconds>\d\d\.\d\d)(?P<paused>  paused)?$")


class Terminal(pyte.Screen):
    """A terminal screen with the alternate screen of xterm (mode 1049): the
    cursor saved and the screen cleared on entering, both restored on leaving."""

    ALTERNATE = 1049

    def __init__(self, columns, lines):
        super().__init__(columns, lines)
        self.main_buffer = None   # the main screen's lines while the alternate one is shown

    @property
    def alternate(self):
        return self.main_buffer is not None

    @property
    def cursor_shown(self):
        return pyte.modes.DECTCEM in self.mode

    def set_mode(self, *modes, **kwargs):
        if kwargs.get("private") and self.ALTERNATE in modes and not self.alternate:
            self.save_cursor()
            self.main_buffer = copy.deepcopy(self.buffer)
            self.erase_in_display(2)
        super().set_mode(*modes, **kwargs)

    def reset_mode(self, *modes, **kwargs):
        if kwargs.get("private") and self.ALTERNATE in modes and self.alternate:
            self.buffer.clear()
            self.buffer.update(self.main_buffer)
            self.main_buffer = None
            self.restore_cursor()
        super().reset_mode(*modes, **kwargs)

    def text(self):
        return [line.rstrip() for line in self.display]


class View:
    """What the screen shows of the view: its lines, the highlighted one, and
    the position its header tells."""

    def __init__(self, terminal):
        self.lines = terminal.text()
        self.highlighted = [i for i in range(terminal.lines) if terminal.buffer[i][0].reverse]
        position = POSITION.match(self.lines[1])
        self.order = int(position["order"]) if position else None
        self.row = int(position["row"]) if position else None
        self.seconds = int(position["minutes"]) * 60 + float(position["seconds"]) if position else None
        self.paused = bool(position and position["paused"])
        self.highlighted_row = None
        if len(self.highlighted) == 1:
            label = self.lines[self.highlighted[0]][:3].strip()
            self.highlighted_row = int(label) if label.isdigit() else None

    def __repr__(self):
        return "\n".join(self.lines)


def xm_with_cells(name, channels, rows, cells, speed=31, bpm=32):
    """A module of one pattern with the cells given as {(row, channel): (note,
    instrument, volume byte, effect, parameter)}, written unpacked; no
    instruments. The default speed and tempo make rows of 2.4 s."""
    header = bytearray(b"Extended Module: ")
    header += name.encode().ljust(20, b"\0")[:20]
    header += b"\x1a" + b"play_view.py".ljust(20, b" ")
    header += struct.pack("<HIHHHHHHHH", 0x0104, 276, 1, 0, channels, 1, 0, 1, speed, bpm)
    header += bytes(256)
    data = b"".join(bytes(cells.get((row, channel), (0, 0, 0, 0, 0)))
                    for row in range(rows) for channel in range(channels))
    return bytes(header) + struct.pack("<IBHH", 9, 0, rows, len(data)) + data


# Every row of the cells song after its first channel, which holds a note
# of its own on each row (C-4 on row 0, C#4 on row 1...): a cell a channel,
# and as the view writes it. Six channels are left empty.
CELLS_ROW = (
    ((49, 1, 0x50, 0x0A, 0x0F), "C-4 01 40 A0F"),   # volume byte 0x50 sets 0x40
    ((97, 0, 0, 0, 0), "=== -- -- ..."),             # key-off
    ((0, 0, 0xC8, 0, 0), "... -- P8 ..."),           # panning from the volume column
    ((62, 2, 0, 0x04, 0x37), "C#5 02 -- 437"),
    ((0, 0, 0x65, 0, 0), "... -- -5 ..."),           # volume slide down
)
CELLS_CHANNELS = 12
CELLS_ROWS = 8
NOTE_NAMES = ("C-", "C#", "D-", "D#", "E-", "F-", "F#", "G-", "G#", "A-", "A#", "B-")


def cells_row_text(row):
    """The line of a row of the cells song, as far as the view shows it in 100 columns."""
    note = 49 + row
    first = f"{NOTE_NAMES[(note - 1) % 12]}{(note - 1) // 12} 01 -- ..."
    return f"{row:3d}|" + "|".join([first] + [text for _, text in CELLS_ROW])


class ViewTestCase(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory(prefix="songbox-play-view-")
        self.addCleanup(self.directory.cleanup)

    def file(self, name, content):
        path = os.path.join(self.directory.name, name)
        with open(path, "wb") as out:
            out.write(content)
        return path

    def cells_song(self):
        cells = {}
        for row in range(CELLS_ROWS):
            cells[row, 0] = (49 + row, 1, 0, 0, 0)
            cells.update({(row, 1 + channel): cell for channel, (cell, _) in enumerate(CELLS_ROW)})
        return self.file("cells.xm", xm_with_cells("cells", CELLS_CHANNELS, CELLS_ROWS, cells))

    def start(self, files, options=(), stdin="terminal", size=SIZE):
        program = os.path.join(build_dir(), "tests", "songbox_play_on_clock")
        run = PlayerRun([program, *options, *files], stdin, size=size)
        self.addCleanup(run.stop)
        run.terminal = Terminal(*size) if size else None
        run.terminal_stream = pyte.ByteStream(run.terminal) if size else None
        run.fed = 0
        return run

    # ---- the screen ---------------------------------------------------------

    def feed(self, run, whole_frames=True):
        """Has the emulator take the output read so far: up to the end of the
        last whole frame, or all of it."""
        end = len(run.output)
        if whole_frames:
            last = run.output.rfind(FRAME_END, run.fed)
            end = last + len(FRAME_END) if last >= 0 else run.fed
        if end > run.fed:
            run.terminal_stream.feed(run.output[run.fed:end])
            run.fed = end

    def wait_for_view(self, run, condition=lambda view: True, what="the view"):
        """Reads until a whole frame shows the view and condition(view) holds."""
        deadline = time.monotonic() + VIEW_TIMEOUT
        while True:
            self.feed(run)
            if run.terminal.alternate:
                view = View(run.terminal)
                if view.highlighted_row is not None and condition(view):
                    return view
            if time.monotonic() > deadline:
                raise AssertionError(f"waited {VIEW_TIMEOUT} s for {what}; the screen:\n"
                                     + "\n".join(run.terminal.text()) + "\n" + run.describe())
            if run.process.poll() is not None:
                raise AssertionError(f"ended while waiting for {what}: {run.describe()}")
            run.pump(0.01)

    def resize(self, run, columns, lines):
        """The window resized: all read so far lands on the screen at the old
        size, all after at the new; a frame the player drew before it saw the
        resize is drawn over by the whole frame that follows it."""
        run.read_available()
        self.feed(run, whole_frames=False)
        run.terminal.resize(lines, columns)
        run.resize(columns, lines)

    def assert_view_layout(self, view, columns, lines):
        """The rows fill the lines below the header, the row heard in the middle."""
        self.assertEqual(len(view.lines), lines)
        self.assertEqual(view.highlighted, [HEADER_LINES + (lines - HEADER_LINES) // 2], view)
        self.assertEqual(view.highlighted_row, view.row, view)
        self.assertTrue(all(len(line) <= columns - 1 for line in view.lines), view)

    def assert_given_back(self, run, what, titles_only=True):
        """The shell's screen as the player found it, but for the titles it
        printed (and the status lines, unless titles_only)."""
        if run.process.poll() is None:
            run.read_available()
        self.feed(run, whole_frames=False)
        self.assertFalse(run.terminal.alternate, f"{what}: still on the alternate screen")
        self.assertTrue(run.terminal.cursor_shown, f"{what}: the cursor still hidden")
        if not titles_only:
            return
        shown = [line for line in run.terminal.text() if line]
        self.assertTrue(shown and all(line.startswith("[") for line in shown),
                        f"{what}: the screen left holds more than the titles: {shown}")


class TimelineTest(ViewTestCase):
    def test_the_row_highlighted_is_the_row_heard(self):
        if not os.path.exists(CORPUS_SONG):
            self.skipTest(f"the corpus is not there: {CORPUS_SONG}")
        timeline_path = os.path.join(self.directory.name, "timeline.txt")
        subprocess.run([os.path.join(build_dir(), "songbox-render"), CORPUS_SONG, "-o", os.devnull,
                        "--format", "raw", "--seconds", "30", "--timeline", timeline_path], check=True)
        with open(timeline_path) as lines:
            timeline = [tuple(map(int, line.split())) for line in lines]   # (frame, order, row)

        run = self.start([CORPUS_SONG])
        views = []
        # Moments 0.8 s of the song apart, across the first orders: each read
        # from a whole frame, so that its header and its highlighted row were
        # drawn together.
        moment = 0.5
        for _ in range(9):
            view = self.wait_for_view(run, lambda view: view.seconds >= moment, f"{moment} s played")
            self.assert_view_layout(view, *SIZE)
            views.append(view)
            moment = view.seconds + 0.8
        run.press(b"q")
        self.assertEqual(run.wait_exit(), 0, run.describe())

        for view in views:
            frame = round(view.seconds * RATE)
            # The row the song plays at that time: the last to start by then.
            at = max(i for i, (start, _, _) in enumerate(timeline) if start <= frame)
            near = {timeline[i][1:] for i in range(max(at - 1, 0), min(at + 2, len(timeline)))}
            self.assertIn((view.order, view.highlighted_row), near,
                          f"at {view.seconds} s the timeline plays {timeline[at][1:]}:\n{view}")
        self.assertGreaterEqual(len({view.order for view in views}), 2, "the view follows the song into other orders")
        self.assertEqual(len({(view.order, view.row) for view in views}), len(views), "every moment a row of its own")


class ViewTest(ViewTestCase):
    def test_cells_in_tracker_notation(self):
        path = self.cells_song()
        run = self.start([path])
        view = self.wait_for_view(run)
        self.assert_view_layout(view, *SIZE)
        self.assertEqual(view.lines[0], '[1/1] "cells" (play_view.py)')
        self.assertRegex(view.lines[1], r"^ord 0/1 pat 0 row \d/8 \d+:\d\d\.\d\d$")
        # Six channels of 14 columns fit beside the row numbers in 99; the count tells the rest.
        self.assertRegex(view.lines[2], r"^   (\|[ \d]\d [# ]{10}){6} \+6$")
        # The rows around the one heard, blank before the first and after the last.
        middle = view.highlighted[0]
        for line in range(HEADER_LINES, SIZE[1]):
            row = view.row + line - middle
            self.assertEqual(view.lines[line], cells_row_text(row) if 0 <= row < CELLS_ROWS else "",
                             f"line {line}:\n{view}")
        run.press(b" ")
        self.wait_for_view(run, lambda view: view.paused, "paused in the header")
        run.press(b"q")
        self.assertEqual(run.wait_exit(), 0, run.describe())

    def test_a_resize_redraws_at_the_new_size(self):
        run = self.start([self.cells_song()])
        self.wait_for_view(run)
        # Three channels fit in 59 columns; below 40 columns the status line takes over.
        for columns, lines, count in ((60, 20, " +9"), (30, 20, None), (100, 12, " +6"), (100, 7, None)):
            with self.subTest(size=(columns, lines)):
                lines_before = len(run.lines)
                self.resize(run, columns, lines)
                if count is None:
                    run.wait_until(lambda: len(run.lines) > lines_before, "the status line")
                    self.feed(run, whole_frames=False)
                    self.assertFalse(run.terminal.alternate, "the status line on the shell's screen")
                    continue
                view = self.wait_for_view(run, lambda view: view.lines[2].endswith(count)
                                          and len(view.highlighted) == 1, f"the view in {columns} columns")
                self.assert_view_layout(view, columns, lines)
                self.assertEqual(view.lines[view.highlighted[0]].count("|"), 3 if columns == 60 else 6)
        self.resize(run, *SIZE)
        self.wait_for_view(run, lambda view: view.lines[2].endswith(" +6"), "the view back")
        run.press(b"q")
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assert_given_back(run, "after the resizes", titles_only=False)

    def test_v_switches_between_the_view_and_the_status_line(self):
        run = self.start([self.cells_song()])
        self.wait_for_view(run)
        for _ in range(2):
            request = run.press(b"v")
            run.wait_until(lambda: len(run.lines) > request.lines_before + 1, "status lines")
            self.feed(run, whole_frames=False)
            self.assertFalse(run.terminal.alternate, "the shell's screen, with the status line")
            self.assertRegex(run.terminal.text()[1], r"^ord  0 row  \d seconds ")
            run.press(b"v")
            self.wait_for_view(run, what="the view again")
        run.press(b"q")
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.feed(run, whole_frames=False)
        self.assertFalse(run.terminal.alternate)

    def test_the_next_song_brings_its_title_and_its_view(self):
        short = self.file("short.xm", xm_bytes("short", **SHORT))
        run = self.start([short, self.cells_song()])
        self.wait_for_view(run, lambda view: view.lines[0].startswith("[2/2]"), "the second song's view")
        run.press(b"q")
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assert_given_back(run, "after two songs")
        titles = [line for line in run.terminal.text() if line]
        self.assertEqual([title[:6] for title in titles], ["[1/2] ", "[2/2] "])

    def test_in_the_background_the_status_line_until_fg(self):
        run = self.start([self.cells_song()], stdin="background terminal")
        run.wait_for_lines(2)
        self.feed(run, whole_frames=False)
        self.assertFalse(run.terminal.alternate, "the shell's screen is left alone in the background")
        run.bring_to_foreground()
        self.wait_for_view(run, what="the view after fg")
        run.press(b"q")
        self.assertEqual(run.wait_exit(), 0, run.describe())


class WayOutTest(ViewTestCase):
    def test_every_way_out_gives_the_screen_and_the_terminal_back(self):
        def key(keys):
            return lambda run: run.press(keys)

        def signal_to_player(number):
            return lambda run: run.send_signal(number)

        def key_to_signal(keys, number):
            return lambda run: run.press_signal_key(keys, number)

        def twice(number):
            def send(run):
                player = run.player_pid()
                os.kill(player, number)
                os.kill(player, number)
            return send

        ways = (
            ("q", key(b"q"), 0),
            ("ESC", key(ESC), 0),
            ("the end of the list", None, 0),
            ("SIGINT", signal_to_player(signal.SIGINT), -signal.SIGINT),
            ("SIGTERM", signal_to_player(signal.SIGTERM), -signal.SIGTERM),
            ("SIGHUP", signal_to_player(signal.SIGHUP), -signal.SIGHUP),
            ("SIGTERM twice", twice(signal.SIGTERM), -signal.SIGTERM),
            ("Ctrl-C", key_to_signal(b"\x03", signal.SIGINT), -signal.SIGINT),
            ("Ctrl-\\", key_to_signal(b"\x1c", signal.SIGQUIT), -signal.SIGQUIT),
        )
        for what, leave, status in ways:
            with self.subTest(way=what):
                if leave:
                    run = self.start([self.cells_song()])
                    self.wait_for_view(run)
                    leave(run)
                else:
                    run = self.start([self.file("short.xm", xm_bytes("short", **SHORT))])
                self.assertEqual(run.wait_exit(timeout=VIEW_TIMEOUT), status, run.describe())
                self.assertIn(FRAME_END, run.output, f"{what}: the view was drawn")
                self.assertEqual(run.terminal_after, run.terminal_before, what)
                self.assert_given_back(run, what)

    def test_ctrl_z_gives_the_screen_back_until_fg(self):
        run = self.start([self.cells_song()])
        self.wait_for_view(run)
        run.press_signal_key(b"\x1a", signal.SIGTSTP)
        run.wait_until(lambda: state_of(run.job_pid()) == "T", "the player stopped")
        self.assertEqual(run.terminal_settings(), run.terminal_before, "the keyboard as it was while stopped")
        self.assert_given_back(run, "stopped")
        run.bring_to_foreground()
        self.wait_for_view(run, what="the view after fg")
        run.press(b"q")
        self.assertEqual(run.wait_exit(), 0, run.describe())
        self.assertEqual(run.terminal_after, run.terminal_before)
        self.assert_given_back(run, "after fg and q")


class StatusLineTest(ViewTestCase):
    def assert_status_lines_only(self, run, what):
        self.assertEqual(run.wait_exit(timeout=VIEW_TIMEOUT), 0, run.describe())
        self.assertNotIn(ESC, run.output, f"{what}: no escape sequence at all")
        title, _, rest = run.output.partition(b"\n")
        self.assertTrue(title.startswith(b"[1/1] "), run.describe())
        self.assertTrue(run.lines, what)
        self.assertEqual(STATUS_LINE.sub(b"", rest).replace(b"\r", b""), b"\n",
                         f"{what}: status lines and the line feed after the last: {run.describe()}")

    def test_not_a_terminal(self):
        for options in ((), ("--view",), ("--no-view",)):
            with self.subTest(options=options):
                run = self.start([self.file("short.xm", xm_bytes("short", **SHORT))], options, stdin="pipe",
                                 size=None)
                self.assert_status_lines_only(run, f"through a pipe with {options}")

    def test_a_terminal_without_the_view(self):
        for options, size in ((("--no-view",), SIZE), ((), (39, 30)), ((), (100, 7))):
            with self.subTest(options=options, size=size):
                run = self.start([self.file("short.xm", xm_bytes("short", **SHORT))], options, size=size)
                self.assert_status_lines_only(run, f"{size} with {options}")


def state_of(pid):
    with open(f"/proc/{pid}/stat") as stat:
        return stat.read().rsplit(")", 1)[1].split()[0]


if __name__ == "__main__":
    unittest.main(verbosity=2)
