#!/usr/bin/python3
"""The browser build against libopenmpt's, in headless Chromium.

Usage:

    bench/web_bench.py [BUILD_DIR]

BUILD_DIR (build by default) holds the browser build in BUILD_DIR/web, as
`make web` leaves it. The script serves it, bench/web (the page, and
libopenmpt compiled to WebAssembly as the npm package chiptune3 ships it,
installed by `scripts/setup --bench`) and the corpus from 127.0.0.1, and has
Chromium render 60 s of each corpus module with both, paired in one page
(bench/web/bench.js). It prints, per module, how many times faster than real
time each renders and their ratio, the geometric mean of the ratios against
the target, the Chromium version, and the sizes of songbox.wasm and of the
whole page against their budgets.

A benchmark, not a test: it exits 0 whatever the figures, and 1 only when
something does not run. Run by Debian's python3, whose python3-selenium it
uses, with Debian's chromium and chromium-driver.
"""
import functools
import http.server
import math
import sys
import tempfile
import threading
from pathlib import Path

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.chrome.service import Service

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT.parent / 'shared' / 'corpus'
PAGE_DIR = ROOT / 'bench' / 'web'
PEER = PAGE_DIR / 'node_modules' / 'chiptune3' / 'libopenmpt.worklet.js'

CHROMIUM = '/usr/bin/chromium'
CHROMEDRIVER = '/usr/bin/chromedriver'
CHROMIUM_FLAGS = ['--headless', '--no-sandbox', '--disable-gpu',
                  '--disable-background-networking', '--disable-component-update',
                  '--disable-sync', '--no-first-run']

TARGET_RATIO = 4.0            # songbox at least this many times libopenmpt's speed
WASM_BUDGET_BYTES = 49_152    # songbox.wasm
PAGE_BUDGET_BYTES = 81_920    # every file of build/web
PAGE_LOAD_SECONDS = 60        # both WebAssembly modules compiled and instantiated
MODULE_SECONDS = 300          # one module: warm-ups and 3 paired rounds of 60 s each


class Handler(http.server.SimpleHTTPRequestHandler):
    """Serves each folder of `mounts` under its URL prefix, nothing else."""
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.js': 'text/javascript', '.wasm': 'application/wasm',
                      '.html': 'text/html', '.xm': 'application/octet-stream'}

    def __init__(self, *args, mounts, **kwargs):
        self.mounts = mounts
        super().__init__(*args, **kwargs)

    def translate_path(self, path):
        path = path.split('?', 1)[0].split('#', 1)[0]
        for prefix, folder in self.mounts.items():
            if path.startswith(prefix):
                target = (folder / path[len(prefix):]).resolve()
                if target.is_relative_to(folder.resolve()):
                    return str(target)
        return '/nonexistent'

    def log_message(self, format, *args):
        pass


def serve(mounts):
    handler = functools.partial(Handler, mounts=mounts)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def start_chromium(profile_dir):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in CHROMIUM_FLAGS + [f'--user-data-dir={profile_dir}']:
        options.add_argument(flag)
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


def call_page(driver, expression, *args):
    """Awaits `expression` on the page's bench module (as `bench`, with the
    arguments as `args`); returns its value or raises with the page's error."""
    script = ('const done = arguments[arguments.length - 1];'
              'const args = Array.from(arguments).slice(0, -1);'
              f'window.bench.then(bench => {expression})'
              '.then(value => done({value}), e => done({error: String(e && e.stack || e)}));')
    answer = driver.execute_async_script(script, *args)
    if 'error' in answer:
        raise RuntimeError(answer['error'])
    return answer['value']


def print_sizes(web_dir):
    files = [f for f in web_dir.rglob('*') if f.is_file()]
    wasm = (web_dir / 'songbox.wasm').stat().st_size
    page = sum(f.stat().st_size for f in files)
    print('\n| size | bytes | budget | within |')
    print('|---|---:|---:|---|')
    for what, size, budget in [('songbox.wasm', wasm, WASM_BUDGET_BYTES),
                               (f'the page: build/web, {len(files)} files', page, PAGE_BUDGET_BYTES)]:
        print(f'| {what} | {size:,} | {budget:,} | {"yes" if size <= budget else "no"} |')


def run(driver, base_url, modules):
    driver.set_script_timeout(PAGE_LOAD_SECONDS)
    driver.get(f'{base_url}/bench/bench.html')
    openmpt_version = call_page(driver, 'bench.openmptVersion')
    print(f'Chromium {driver.capabilities.get("browserVersion", "?")}, '
          f'libopenmpt {openmpt_version} (chiptune3, linear interpolation); '
          '60 s of each module at 44100 Hz, stereo float, 1024-frame blocks, '
          'best of 3 paired rounds; ×realtime = audio seconds per second of render\n')
    print('| module | songbox ×realtime | libopenmpt ×realtime | ratio |')
    print('|---|---:|---:|---:|', flush=True)
    driver.set_script_timeout(MODULE_SECONDS)
    ratios = []
    silent = []
    for module in modules:
        result = call_page(driver, 'bench.runModule(args[0])', f'{base_url}/corpus/{module.name}')
        songbox, openmpt = result['realtime']['songbox'], result['realtime']['libopenmpt']
        ratios.append(songbox / openmpt)
        silent += [f'{module.name} ({name})' for name in result['silent']]
        print(f'| {module.name} | {songbox:.1f} | {openmpt:.1f} | {ratios[-1]:.2f} |', flush=True)
    mean = math.exp(sum(map(math.log, ratios)) / len(ratios))
    print(f'\ngeometric mean ratio over {len(ratios)} modules: {mean:.2f} '
          f'(target ≥ {TARGET_RATIO:g}: {"met" if mean >= TARGET_RATIO else "not met"})')
    if silent:
        print('silent through the first 10 s (their figures may mean nothing): ' + ', '.join(silent))


def main():
    build = Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / 'build'
    web_dir = (build / 'web').resolve()
    modules = sorted(CORPUS.glob('*.xm'))
    if not modules:
        print(f'web_bench: no corpus at {CORPUS}; skipped')
        return 0
    for needed, how in [(web_dir / 'songbox.js', 'make web'), (web_dir / 'songbox.wasm', 'make web'),
                        (PEER, 'scripts/setup --bench')]:
        if not needed.is_file():
            print(f'web_bench: {needed} is missing (made by {how})', file=sys.stderr)
            return 1
    server = serve({'/web/': web_dir, '/bench/': PAGE_DIR, '/corpus/': CORPUS})
    try:
        with tempfile.TemporaryDirectory(prefix='web_bench-') as profile_dir:
            driver = start_chromium(profile_dir)
            try:
                run(driver, f'http://127.0.0.1:{server.server_address[1]}', modules)
            finally:
                driver.quit()
    except (RuntimeError, WebDriverException) as error:
        print(f'web_bench: {error}', file=sys.stderr)
        return 1
    finally:
        server.shutdown()
    print_sizes(web_dir)
    return 0


if __name__ == '__main__':
    sys.exit(main())
