#!/usr/bin/env python3
"""The web page (build/web, made by `make web`) in headless Chromium.

The page is served from 127.0.0.1 and plays modules, given to it through
its file input, on a real AudioContext (Chromium's own audio output, which
keeps real time with no sound device). Small modules built here:
  - in every animation frame over 2.5 s, the row highlighted in the pattern
    view and the order and row on the status line are the song's order and
    row (song.order, song.row, as the worklet reports them after each
    quantum) at the frame being heard, read from the same clock the page read;
  - the cells are shown as FastTracker 2 shows them, a table of cases;
  - the arrow keys go to the next and previous order, n and p to the next
    and previous song.
Corpus modules:
  - the time on the status line runs with the clock: over 2 s of playing it
    advances by the time elapsed, within 100 ms;
  - pause holds that time, play goes on; next and previous change the song;
  - space pauses and plays, the arrow keys seek, paused (to the order's
    first row exactly) and playing (the time shown goes back);
  - a 32-channel copy of a module (bench/widen_xm.py; without the corpus, a
    module built here) scrolls sideways, the row numbers staying in view;
  - a file that is not a module shows its error, and the next file plays;
  - screenshots of the page playing are saved in build/web-test-artifacts:
    playing.png (a corpus module) and wide.png (the 32-channel copy).
Exits 77 (skipped) without the built page, Chromium with its driver, or
python3-selenium; the corpus tests skip, saying so, without the corpus.

SONGBOX_WEB_DIR serves another directory than SONGBOX_BUILD_DIR/web.
"""

import functools
import http.server
import os
import re
import shutil
import struct
import sys
import tempfile
import threading
import time
import unittest

SKIPPED = 77
SYSTEM_PYTHON = "/usr/bin/python3"


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.by import By
    from selenium.webdriver.common.keys import Keys
except ImportError:
    # python3-selenium is for the system's Python; another python3 first on
    # the PATH (a virtual environment, pyenv) does not see it.
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.access(SYSTEM_PYTHON, os.X_OK):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    skip("no python3-selenium")

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "bench"))
from widen_xm import with_channels  # noqa: E402

BUILD_DIR = os.environ.get("SONGBOX_BUILD_DIR", "build")
WEB_DIR = os.environ.get("SONGBOX_WEB_DIR") or os.path.join(BUILD_DIR, "web")
CORPUS = os.path.join(os.environ.get("SONGBOX_SHARED_DIR", ""), "corpus")
ARTIFACTS = os.path.join(BUILD_DIR, "web-test-artifacts")
WAIT = 20.0              # seconds for anything the page is waited on for
PLAY_SECONDS = 2.0
TIME_TOLERANCE = 0.1     # seconds between the time shown and the clock's
STATUS = re.compile(r"^ord +(\d+) row +(\d+) seconds +(\d+\.\d\d) (TICK|    )$")
LINE = re.compile(r"^ *(\d+) (.*)$")   # a line of the pattern view: the row, then the cells
WIDE_CHANNELS = 32
FRAMES_SAMPLED = 150   # animation frames, 2.5 s at 60 Hz
SAMPLING_SECONDS = 10  # at most, for a machine too busy to draw 60 frames a second
FRAMES_AT_LEAST = 30

# (note, instrument, volume byte, effect, parameter) as the module stores a
# cell, and the view's text of it.
CELLS = [
    ((49, 0x01, 0x50, 0x0A, 0x0F), "C-4 01 40 A0F"),
    ((0, 0, 0, 0, 0), "... -- -- ..."),
    ((97, 0, 0, 0, 0), "=== -- -- ..."),
    ((1, 0x80, 0x10, 0x0F, 0x7D), "C-0 80 00 F7D"),
    ((96, 0x1F, 0x3A, 0x0E, 0x12), "B-7 1F 2A E12"),
    ((14, 0, 0x65, 0, 0), "C#1 -- -5 ..."),
    ((0, 0, 0x7A, 0, 0x37), "... -- +A 037"),    # effect 0 with a parameter: arpeggio
    ((0, 0, 0x83, 0x14, 0x10), "... -- D3 K10"),
    ((0, 0, 0x94, 0x21, 0x12), "... -- U4 X12"),
    ((0, 0, 0xA1, 0, 0), "... -- S1 ..."),
    ((0, 0, 0xB2, 0, 0), "... -- V2 ..."),
    ((0, 0, 0xC8, 0, 0), "... -- P8 ..."),
    ((0, 0, 0xD1, 0, 0), "... -- L1 ..."),
    ((0, 0, 0xE2, 0, 0), "... -- R2 ..."),
    ((0, 0, 0xF3, 0, 0), "... -- M3 ..."),
    ((75, 0x0C, 0, 0x11, 0x0A), "D-6 0C -- H0A"),
]
CELL_ROWS = 8   # a pattern's rows: all in view whichever of them is heard


def xm_bytes(name, patterns, channels, speed, bpm):
    """An XM module without instruments playing its patterns in order; a
    pattern is its rows, a row its channels' (note, instrument, volume,
    effect, parameter), written unpacked."""
    header = bytearray(b"Extended Module: ")
    header += name.encode().ljust(20, b"\0")[:20]
    header += b"\x1a" + b"web_page_test.py".ljust(20, b" ")
    header += struct.pack("<HIHHHHHHHH", 0x0104, 276, len(patterns), 0, channels, len(patterns), 0, 1, speed, bpm)
    header += bytes(range(len(patterns))).ljust(256, b"\0")
    for rows in patterns:
        data = b"".join(bytes(cell) for row in rows for cell in row)
        header += struct.pack("<IBHH", 9, 0, len(rows), len(data)) + data
    return bytes(header)


def empty_patterns(count, rows, channels):
    return [[[(0, 0, 0, 0, 0)] * channels] * rows] * count


def song_length(path):
    with open(path, "rb") as f:
        return struct.unpack_from("<H", f.read(66), 64)[0]


def module_name(path):
    with open(path, "rb") as f:
        return f.read(37)[17:].split(b"\0")[0].decode("latin-1").strip()


def corpus_songs():
    """Two corpus modules with different, non-empty names."""
    songs = []
    for name in sorted(os.listdir(CORPUS)):
        path = os.path.join(CORPUS, name)
        if name.endswith(".xm") and module_name(path) and all(module_name(path) != module_name(s) for s in songs):
            songs.append(path)
    return songs[:2]


HAVE_CORPUS = os.path.isdir(CORPUS) and len(corpus_songs()) >= 2
needs_corpus = unittest.skipUnless(HAVE_CORPUS, f"no corpus of two named modules at {CORPUS}")

# Before a song plays: records the clock and the output latency as the page
# last read them, and every position the worklet reports for the song
# loaded last (its marks: [context frame, order, row, time], song.order and
# song.row after each quantum).
WATCH = """
window.seen = { marks: [] };
const Context = window.AudioContext;
const time = Object.getOwnPropertyDescriptor(BaseAudioContext.prototype, 'currentTime').get;
const latency = Object.getOwnPropertyDescriptor(Context.prototype, 'outputLatency').get;
window.AudioContext = class extends Context {
  constructor(options) {
    super(options);
    Object.defineProperty(this, 'currentTime', { get: () => (seen.time = time.call(this)) });
    Object.defineProperty(this, 'outputLatency', { get: () => (seen.latency = latency.call(this)) });
    seen.context = this;
  }
};
const Node = window.AudioWorkletNode;
window.AudioWorkletNode = class extends Node {
  constructor(...args) {
    super(...args);
    this.port.addEventListener('message', ({ data }) => {
      if (data.type === 'loaded') Object.assign(seen, { id: data.id, marks: [] });
      if (data.type !== 'pos' || data.id !== seen.id) return;
      for (let i = 0; i < data.marks.length; i += 4) seen.marks.push([...data.marks.subarray(i, i + 4)]);
    });
  }
};
"""

# In each animation frame, after the page's own: the frame being heard by
# the clock as the page read it, the song's position then, and what the page
# shows. The page's frame callback was asked for before this one, so it runs
# first in every frame.
SAMPLE_FRAMES = """
const [count, seconds, done] = arguments;
const frames = [];
const end = performance.now() + seconds * 1000;
const step = () => {
  const { context: c, time, latency, marks } = seen;
  const f = (time - c.baseLatency - (latency || 0)) * c.sampleRate;
  let heard = null;
  for (const m of marks) if (m[0] <= f) heard = m;
  if (heard) {
    frames.push([heard[1], heard[2], document.getElementById('status').textContent,
                 document.querySelector('#rows .now').textContent]);
  }
  frames.length < count && performance.now() < end ? requestAnimationFrame(step) : done(frames);
};
requestAnimationFrame(step);
"""


class Quiet(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


class WebPageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        handler = functools.partial(Quiet, directory=WEB_DIR)
        cls.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()
        cls.url = f"http://127.0.0.1:{cls.server.server_address[1]}/"
        cls.profile = tempfile.mkdtemp(prefix="songbox-web-")
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium")
        for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--no-first-run",
                     "--autoplay-policy=no-user-gesture-required", "--use-fake-ui-for-media-stream",
                     "--window-size=1000,1000", f"--user-data-dir={cls.profile}"):
            options.add_argument(flag)
        cls.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        cls.driver.set_script_timeout(WAIT)
        cls.songs = corpus_songs() if HAVE_CORPUS else []
        cls.names = [module_name(s) for s in cls.songs]
        cls.folder = tempfile.mkdtemp(prefix="songbox-web-songs-")

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        shutil.rmtree(cls.profile, ignore_errors=True)
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.driver.get(self.url)

    def give(self, *paths):
        self.driver.find_element(By.ID, "files").send_keys("\n".join(paths))

    def click(self, button):
        self.driver.find_element(By.ID, button).click()

    def press(self, key):
        ActionChains(self.driver).send_keys(key).perform()

    def write(self, name, data):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def save(self, name):
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.abspath(os.path.join(ARTIFACTS, name))
        self.driver.save_screenshot(shot)
        print(f"screenshot: {shot}")

    def position(self):
        """The order, row and seconds on the status line."""
        line = self.driver.execute_script("return document.getElementById('status').textContent")
        match = STATUS.match(line)
        self.assertTrue(match, f"status line {line!r}")
        return int(match.group(1)), int(match.group(2)), float(match.group(3))

    def view(self):
        """The order on the status line, and the view's lines by row, read at one moment."""
        status, lines = self.driver.execute_script(
            "return [document.getElementById('status').textContent,"
            " [...document.querySelectorAll('#rows div')].map((d) => d.textContent)]")
        rows = dict(LINE.match(line).groups() for line in lines if line)
        return int(STATUS.match(status).group(1)), {int(row): cells for row, cells in rows.items()}

    def text(self, element):
        return self.driver.find_element(By.ID, element).text

    def wait_for(self, what, condition):
        deadline = time.monotonic() + WAIT
        while not condition():
            if time.monotonic() > deadline:
                self.fail(f"waited {WAIT} s for {what}; status {self.text('status')!r}, "
                          f"title {self.text('title')!r}, error {self.text('error')!r}")
            time.sleep(0.05)

    def shown(self):
        """The seconds on the status line, and the clock's time when read."""
        before = time.monotonic()
        line = self.driver.execute_script("return document.getElementById('status').textContent")
        after = time.monotonic()
        match = STATUS.match(line)
        self.assertTrue(match, f"status line {line!r}")
        return float(match.group(3)), (before + after) / 2

    def wait_playing(self, name, past=0.2):
        self.wait_for(f"{name!r} to play", lambda: self.text("title") == name and self.shown()[0] > past)

    @needs_corpus
    def test_time_shown_keeps_pace_with_the_clock(self):
        self.give(self.songs[0])
        self.wait_playing(self.names[0])
        start, start_clock = self.shown()
        time.sleep(PLAY_SECONDS)
        end, end_clock = self.shown()
        elapsed = end_clock - start_clock
        print(f"time shown advanced {end - start:.3f} s in {elapsed:.3f} s")
        self.assertLess(abs((end - start) - elapsed), TIME_TOLERANCE)
        self.assertIn(self.names[0], self.text("tracker") + self.text("title"))
        self.save("playing.png")

    @needs_corpus
    def test_pause_holds_and_next_and_previous_change_the_song(self):
        self.give(*self.songs)
        self.wait_playing(self.names[0])
        self.click("play")
        # What was rendered before the pause is heard out first.
        time.sleep(0.5)
        held = self.shown()[0]
        time.sleep(1.0)
        self.assertEqual(self.shown()[0], held)
        self.click("play")
        self.wait_for("play to go on", lambda: self.shown()[0] > held)
        self.click("next")
        self.wait_playing(self.names[1])
        self.click("prev")
        self.wait_playing(self.names[0])

    @needs_corpus
    def test_a_browser_that_insists_on_its_own_rate_plays_at_it_and_says_so(self):
        # A browser whose audio runs at 48000 Hz whatever the page asks for.
        self.driver.execute_script(
            "const Context = window.AudioContext;"
            "window.AudioContext = class extends Context {"
            "  constructor(options) { super({ ...options, sampleRate: 48000 }); } };")
        self.give(self.songs[0])
        self.wait_playing(self.names[0])
        self.assertEqual(self.text("note"), "Playing at 48000 Hz, the rate of this browser's audio.")
        start, start_clock = self.shown()
        time.sleep(PLAY_SECONDS)
        end, end_clock = self.shown()
        self.assertLess(abs((end - start) - (end_clock - start_clock)), TIME_TOLERANCE)

    @needs_corpus
    def test_a_file_that_is_not_a_module_shows_its_error(self):
        with tempfile.TemporaryDirectory() as folder:
            bad = os.path.join(folder, "notes.xm")
            with open(bad, "w") as f:
                f.write("These are notes about a song, not a song.\n")
            self.give(bad)
            self.wait_for("the error", lambda: self.text("error").startswith("notes.xm: "))
            print(f"error shown: {self.text('error')}")
            self.assertGreater(len(self.text("error")), len("notes.xm: "))
            self.give(self.songs[0])
            self.wait_playing(self.names[0])

    def test_the_row_shown_is_the_row_heard_in_every_frame(self):
        # Four orders of 16 rows of 60 ms (speed 3, 125 bpm): a new row
        # every three or four frames, a new order every second, and the
        # song over again after four.
        song = self.write("rows.xm", xm_bytes("rows", empty_patterns(4, 16, 4), 4, speed=3, bpm=125))
        self.driver.execute_script(WATCH)
        self.give(song)
        self.wait_playing("rows")
        frames = self.driver.execute_async_script(SAMPLE_FRAMES, FRAMES_SAMPLED, SAMPLING_SECONDS)
        self.assertGreaterEqual(len(frames), FRAMES_AT_LEAST)
        for order, row, status, line in frames:
            shown = STATUS.match(status)
            self.assertTrue(shown, f"status line {status!r}")
            self.assertEqual((int(shown.group(1)), int(shown.group(2))), (order, row), f"status line {status!r}")
            self.assertEqual(int(LINE.match(line).group(1)), row, f"highlighted line {line!r}")
        heard = {(order, row) for order, row, _, _ in frames}
        print(f"{len(frames)} frames, {len(heard)} positions heard, orders {sorted({o for o, _ in heard})}")
        # 2.5 s at least, whatever the frame rate: rows and orders go by.
        self.assertGreaterEqual(len(heard), 8)
        self.assertGreater(len({o for o, _ in heard}), 1)

    def test_cells_read_as_in_a_tracker_and_the_keys_move_through_orders_and_songs(self):
        # CELLS down channel 0 of two patterns of eight rows, and down
        # channel 1 starting from the sixth case. Paused, so that only the
        # keys move the song.
        cases = len(CELLS)
        slot = lambda index, channel: CELLS[(index + 5 * channel) % cases]   # noqa: E731
        patterns = [[[slot(p * CELL_ROWS + r, c)[0] for c in range(2)] for r in range(CELL_ROWS)]
                    for p in range(cases // CELL_ROWS)]
        first = self.write("cells.xm", xm_bytes("cells", patterns, 2, speed=31, bpm=32))
        second = self.write("second.xm", xm_bytes("second", empty_patterns(1, 64, 2), 2, speed=31, bpm=32))
        self.give(first, second)
        self.wait_playing("cells")
        self.press(Keys.SPACE)
        for order in range(len(patterns)):
            if order:
                self.press(Keys.ARROW_RIGHT)
            self.wait_for(f"order {order}", lambda: self.view()[0] == order)
            shown, rows = self.view()
            expected = {r: " ".join(slot(order * CELL_ROWS + r, c)[1] for c in range(2)) for r in range(CELL_ROWS)}
            self.assertEqual((shown, rows), (order, expected))
        self.press(Keys.ARROW_LEFT)
        self.wait_for("order 0 again", lambda: self.view()[0] == 0)
        self.press("n")
        self.wait_playing("second")
        self.press("p")
        self.wait_playing("cells")

    @needs_corpus
    def test_space_pauses_and_the_arrows_seek_paused_and_playing(self):
        song = max(self.songs, key=song_length)
        self.give(song)
        self.wait_playing(module_name(song))
        # Space is the page's whatever has the focus, a button just clicked too.
        self.driver.find_element(By.ID, "stop").send_keys("")
        self.press(Keys.SPACE)
        time.sleep(0.5)   # what was rendered before the pause is heard out
        order, row, seconds = self.position()
        time.sleep(0.5)
        self.assertEqual(self.position(), (order, row, seconds))
        self.assertGreater(seconds, 0, "space paused rather than stopped")
        self.assertLess(order + 2, song_length(song), "two orders more to go to")
        # Paused, each key shows the first row of the order it goes to.
        starts = {}
        for key, target in ((Keys.ARROW_RIGHT, order + 1), (Keys.ARROW_RIGHT, order + 2),
                            (Keys.ARROW_LEFT, order + 1)):
            self.press(key)
            self.wait_for(f"order {target}, row 0", lambda: self.position()[:2] == (target, 0))
            starts.setdefault(target, self.position()[2])
            self.assertEqual(self.position()[2], starts[target])
            self.assertTrue(self.driver.execute_script("return document.querySelector('#rows .now').textContent")
                            .startswith(" 00 "))
        # Playing, left goes back: the time shown falls below where it was,
        # which the song playing on never does.
        self.press(Keys.SPACE)
        self.wait_for("play to go on", lambda: self.position()[2] > starts[order + 1] + 0.2)
        before = self.position()
        self.press(Keys.ARROW_LEFT)
        self.wait_for(f"the time to go back from {before}", lambda: self.position()[2] < before[2])
        self.assertLessEqual(self.position()[0], before[0])

    def test_many_channels_scroll_sideways(self):
        # A corpus module copied to 32 channels, or without the corpus one
        # built here, a note in every channel.
        if HAVE_CORPUS:
            with open(self.songs[0], "rb") as f:
                wide, name = with_channels(f.read(), WIDE_CHANNELS), self.names[0]
        else:
            rows = [[(49 + c % 12, 0, 0, 0, 0) for c in range(WIDE_CHANNELS)]] + [[(0,) * 5] * WIDE_CHANNELS] * 63
            wide, name = xm_bytes("wide", [rows], WIDE_CHANNELS, speed=6, bpm=125), "wide"
        self.give(self.write("wide.xm", wide))
        self.wait_playing(name)
        script = """
            const view = document.getElementById('view'), now = document.querySelector('#rows .now');
            const meters = [...document.querySelectorAll('#meters div')];
            const box = (e) => { const r = e.getBoundingClientRect(); return [r.left, r.right]; };
            return { width: view.clientWidth, scroll: view.scrollWidth, view: box(view), line: now.textContent,
                     number: box(now.firstChild), first: box(meters[0]), last: box(meters.at(-1)),
                     meters: meters.length };"""
        start = self.driver.execute_script(script)
        self.assertEqual(start["meters"], WIDE_CHANNELS)
        self.assertEqual(len(LINE.match(start["line"]).group(2).split(" ")), 4 * WIDE_CHANNELS, start["line"])
        self.assertGreater(start["scroll"], 2 * start["width"])
        self.assertGreater(start["last"][0], start["view"][1], "the last channel starts out of view")
        self.save("wide.png")
        self.driver.execute_script("const v = document.getElementById('view'); v.scrollLeft = v.scrollWidth;")
        end = self.driver.execute_script(script)
        left, right = end["view"]
        self.assertTrue(left <= end["last"][0] and end["last"][1] <= right + 1, f"last channel at {end['last']}")
        self.assertLess(end["first"][1], left, "the first channel scrolled out of view")
        self.assertAlmostEqual(end["number"][0], left, delta=1, msg="the row numbers stay in view")
        self.save("wide-scrolled.png")


if __name__ == "__main__":
    missing = [f for f in ("index.html", "songbox.js", "songbox.wasm") if not os.path.isfile(os.path.join(WEB_DIR, f))]
    if missing:
        skip(f"no {', '.join(missing)} in {WEB_DIR} (make web builds the page)")
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        skip("no chromium or chromedriver")
    unittest.main(verbosity=2)
