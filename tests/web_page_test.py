#!/usr/bin/env python3
"""The web page (build/web, made by `make web`) in headless Chromium.

The page is served from 127.0.0.1 and plays corpus modules, given to it
through its file input, on a real AudioContext (Chromium's own audio output,
which keeps real time with no sound device). Then:
  - the time on the status line runs with the clock: over 2 s of playing it
    advances by the time elapsed, within 100 ms;
  - pause holds that time, play goes on; next and previous change the song;
  - a file that is not a module shows its error, and the next file plays;
  - a screenshot of the page playing is saved in build/web-test-artifacts.
Exits 77 (skipped) without the built page, the corpus, Chromium with its
driver, or python3-selenium.

SONGBOX_WEB_DIR serves another directory than SONGBOX_BUILD_DIR/web.
"""

import functools
import http.server
import os
import re
import shutil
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
    from selenium.webdriver.common.by import By
except ImportError:
    # python3-selenium is for the system's Python; another python3 first on
    # the PATH (a virtual environment, pyenv) does not see it.
    if os.path.realpath(sys.executable) != os.path.realpath(SYSTEM_PYTHON) and os.access(SYSTEM_PYTHON, os.X_OK):
        os.execv(SYSTEM_PYTHON, [SYSTEM_PYTHON] + sys.argv)
    skip("no python3-selenium")

BUILD_DIR = os.environ.get("SONGBOX_BUILD_DIR", "build")
WEB_DIR = os.environ.get("SONGBOX_WEB_DIR") or os.path.join(BUILD_DIR, "web")
CORPUS = os.path.join(os.environ.get("SONGBOX_SHARED_DIR", ""), "corpus")
ARTIFACTS = os.path.join(BUILD_DIR, "web-test-artifacts")
WAIT = 20.0              # seconds for anything the page is waited on for
PLAY_SECONDS = 2.0
TIME_TOLERANCE = 0.1     # seconds between the time shown and the clock's
STATUS = re.compile(r"^ord +(\d+) row +(\d+) seconds +(\d+\.\d\d) (TICK|    )$")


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
                     "--window-size=900,1000", f"--user-data-dir={cls.profile}"):
            options.add_argument(flag)
        cls.driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
        cls.songs = corpus_songs()
        cls.names = [module_name(s) for s in cls.songs]

    @classmethod
    def tearDownClass(cls):
        cls.driver.quit()
        cls.server.shutdown()
        shutil.rmtree(cls.profile, ignore_errors=True)

    def setUp(self):
        self.driver.get(self.url)

    def give(self, *paths):
        self.driver.find_element(By.ID, "files").send_keys("\n".join(paths))

    def click(self, button):
        self.driver.find_element(By.ID, button).click()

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
        os.makedirs(ARTIFACTS, exist_ok=True)
        shot = os.path.abspath(os.path.join(ARTIFACTS, "playing.png"))
        self.driver.save_screenshot(shot)
        print(f"screenshot: {shot}")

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


if __name__ == "__main__":
    missing = [f for f in ("index.html", "songbox.js", "songbox.wasm") if not os.path.isfile(os.path.join(WEB_DIR, f))]
    if missing:
        skip(f"no {', '.join(missing)} in {WEB_DIR} (make web builds the page)")
    if not os.path.isdir(CORPUS) or len(corpus_songs()) < 2:
        skip(f"no corpus of two named modules at {CORPUS}")
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        skip("no chromium or chromedriver")
    unittest.main(verbosity=2)
