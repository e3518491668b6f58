"""songbox.wasm through web/songbox.js in headless Chromium, as a page and its
AudioWorklet use it: every corpus module rendered for 30 s, quanta of floats
and of 16-bit samples in turn, sample for sample the same as
songbox-render's; two songs at once in one AudioWorklet
(web/songbox-worklet.js, a node each, one instance of the wasm), each the
same as songbox-render's; the interface's edges (a load that fails, the
end of a song that ends, a seek by order and row and by time, an array of a
type a render refuses, free); and the build's vector mixing kernel
against the scalar one on the kernel test cases, in the browser.

Needs make web's build/web beside the build (SONGBOX_WEB_DIR), with the
kernel check in the WebAssembly build folder (SONGBOX_WASM_DIR), and Chromium
with its WebDriver (scripts/setup installs both); skips (77) without the
browser. The corpus part needs SONGBOX_SHARED_DIR and says so when it is absent."""

import functools
import http.server
import os
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

SKIP = 77
SECONDS = 30
RATE = 44100
CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"
SCRIPT_TIMEOUT_SECONDS = 600

SOURCE_DIR = Path(__file__).resolve().parent.parent
BUILD_DIR = Path(os.environ.get("SONGBOX_BUILD_DIR", SOURCE_DIR / "build"))
WEB_DIR = Path(os.environ.get("SONGBOX_WEB_DIR", BUILD_DIR / "web"))
WASM_DIR = Path(os.environ.get("SONGBOX_WASM_DIR", BUILD_DIR / "wasm"))
KERNEL_CHECK = "frame_kernel_check.wasm"
SHARED_DIR = os.environ.get("SONGBOX_SHARED_DIR", "")
ASSET_SONG = SOURCE_DIR / "assets" / "finalman-quickie.xm"


def browser():
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        print("SKIP: python3-selenium is not installed")
        sys.exit(SKIP)
    if not (os.access(CHROMIUM, os.X_OK) and os.access(CHROMEDRIVER, os.X_OK)):
        print("SKIP: chromium and chromium-driver are not installed")
        sys.exit(SKIP)
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = tempfile.mkdtemp(prefix="songbox-chromium-")
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--no-first-run",
                 "--disable-dev-shm-usage", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(SCRIPT_TIMEOUT_SECONDS)
    return driver


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass


def serve(root):
    """Serves root on 127.0.0.1 at a free port; returns the server and its base URL."""
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=str(root)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}"


def render_wav(module, wav):
    subprocess.run([str(BUILD_DIR / "songbox-render"), str(module), "-o", str(wav),
                    "--seconds", str(SECONDS)], check=True, stdout=subprocess.DEVNULL)


def check_interface(driver, failures):
    facts = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.interfaceFacts('/media/asset.xm').then(done, e => done({thrown: String(e)}));")
    print(f"interface: {facts}")
    expect = {
        "a load of a non-module throws the status text": facts.get("loadError") == "not an XM module",
        "the version is the library's": facts.get("version", "").count(".") == 2,
        "the song data reads": facts.get("channels", 0) > 0 and facts.get("songLength", 0) > 0,
        "a song that ends gives fewer frames at its end": 0 < facts.get("lastRender", 0) < 128,
        "and none after it": facts.get("afterEnd") == 0 and facts.get("ended") is True,
        "a seek reaches its order": facts.get("afterSeek", {}).get("order") == 1,
        "a seek by time gives what a render from the start gives there": facts.get("seekMsSame") is True,
        "a render into a Float64Array throws a TypeError": facts.get("float64Render") == "TypeError",
    }
    for what, holds in expect.items():
        if not holds:
            failures.append(f"interface: {what}")


def check_kernel(driver, failures):
    verdict = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.kernelCheck(arguments[0]).then(done, e => done(String(e)));", f"/kernel/{KERNEL_CHECK}")
    print(f"kernel: {verdict}")
    if verdict != "simd128: exact":
        failures.append(f"kernel: {verdict}")


def check_module(driver, name, frames, failures):
    result = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.compareWithWav(arguments[0], arguments[1], arguments[2])"
        ".then(done, e => done({error: String(e)}));",
        f"/media/{name}", f"/media/{name}.wav", frames)
    if result.get("error") or result.get("mismatch"):
        failures.append(f"{name}: {result}")
        print(f"DIFFERS {name}: {result}")
    else:
        print(f"exact   {name}: {frames} frames")


def check_worklet_songs(driver, names, frames, failures):
    results = driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "window.compareWorkletSongs(arguments[0], arguments[1], arguments[2])"
        ".then(done, e => done({error: String(e)}));",
        [f"/media/{name}" for name in names], [f"/media/{name}.wav" for name in names], frames)
    together = " and ".join(names)
    if isinstance(results, dict):
        failures.append(f"worklet, {together}: {results}")
        print(f"FAILED  in the worklet together: {together}: {results}")
        return
    for name, result in zip(names, results):
        if result.get("error") or result.get("mismatch"):
            failures.append(f"worklet, {together}: {name}: {result}")
            print(f"DIFFERS in the worklet beside the other: {name}: {result}")
        else:
            print(f"exact   in the worklet beside the other: {name}: {frames} frames")


def main():
    if not (WEB_DIR / "songbox.wasm").is_file() or not (WEB_DIR / "songbox.js").is_file():
        print(f"FAIL: no songbox.wasm and songbox.js in {WEB_DIR}: make web builds them")
        return 1
    if not (WASM_DIR / KERNEL_CHECK).is_file():
        print(f"FAIL: no {KERNEL_CHECK} in {WASM_DIR}: make web builds it")
        return 1
    driver = browser()
    started = time.monotonic()
    failures = []
    with tempfile.TemporaryDirectory(prefix="songbox-web-") as temporary:
        root = Path(temporary)
        (root / "web").symlink_to(WEB_DIR.resolve())
        (root / "test").symlink_to(Path(__file__).resolve().parent / "web")
        (root / "kernel").symlink_to(WASM_DIR.resolve())
        media = root / "media"
        media.mkdir()
        modules = [ASSET_SONG]
        if SHARED_DIR and Path(SHARED_DIR, "corpus").is_dir():
            modules += sorted(Path(SHARED_DIR, "corpus").glob("*.xm"))
        else:
            print("corpus: SONGBOX_SHARED_DIR is absent: only the embedded song is compared")
        (media / "asset.xm").symlink_to(ASSET_SONG)
        for module in modules:
            (media / module.name).symlink_to(module)
            render_wav(module, media / f"{module.name}.wav")

        server, base = serve(root)
        try:
            driver.get(f"{base}/test/wasm_page.html")
            for _ in range(100):
                if driver.execute_script("return window.pageReady === true"):
                    break
                time.sleep(0.1)
            check_interface(driver, failures)
            check_kernel(driver, failures)
            for module in modules:
                check_module(driver, module.name, SECONDS * RATE, failures)
            other = next((m for m in modules[1:] if m.read_bytes() != ASSET_SONG.read_bytes()), None)
            if other:
                # The embedded song beside the corpus's first other song.
                check_worklet_songs(driver, [ASSET_SONG.name, other.name], SECONDS * RATE, failures)
            else:
                print("worklet: SONGBOX_SHARED_DIR is absent: two songs at once in the worklet are not compared")
        finally:
            driver.quit()
            server.shutdown()
    print(f"{len(modules)} modules in {time.monotonic() - started:.1f} s")
    if failures:
        print("FAIL:\n  " + "\n  ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
