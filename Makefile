# make        build every target into build/
# make play   set up, build and play the embedded song
# make test   set up, build and run every test: unit tests, the same tests
#             under AddressSanitizer + UndefinedBehaviorSanitizer and under
#             ThreadSanitizer, the player end to end, a fuzz run, and the
#             Windows build under wine against the Linux one
# make package  the Debian packages songbox, libsongbox0 and libsongbox-dev, in build/
# make tiny   the compo players, built for size: build/tiny/songbox.exe
#             (64-bit Windows, compressed whole with the embedded song) and
#             build/tiny/songbox (Linux, with the song compressed);
#             songbox-pack makes them of another song
# make windows  set up and cross-build the player, the tools and the library
#               for 64-bit Windows with MinGW-w64 into build/windows
#               (songbox.exe, songbox-render.exe, songbox-info.exe,
#               libsongbox.a, songbox.dll with libsongbox.dll.a)
# make web    set up and build the library as WebAssembly for the browser:
#             build/web holds songbox.wasm, songbox.js and the page of web/,
#             static files to serve as they are, and npm/, the npm package of
#             songbox.js (npm pack there makes its tarball)
# make bench  benchmarks: the render over the corpus (beside libxmp), songbox-render as a whole
#             process (beside xmp, to a file and to standard output, and its start-up), a seek
#             against the render up to it, the silence a seek leaves on a real-time sink, the mixing kernels, the player's CPU use while it plays, where
#             the bytes of the compo players go, the compressed stream beside xz, gzip and lz4, and the browser build (make web) beside libopenmpt's in
#             headless Chromium, with its sizes

BUILD      := build
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
CTEST      := ctest --output-on-failure -j $(JOBS)
WINDOWS_BUILD := $(BUILD)/windows
TINY_BUILD := $(BUILD)/tiny
WASM_BUILD := $(BUILD)/wasm
WEB_BUILD  := $(BUILD)/web
# The size build's players, carried inside songbox-pack as its templates.
TINY_FLAGS := -DSONGBOX_TINY_DIR=$(abspath $(TINY_BUILD))

.PHONY: all setup play test unit-test asan-test tsan-test fuzz-test wine-test package windows windows-build \
        tiny tiny-players web web-build bench clean

all: tiny-players
	cmake -S . -B $(BUILD) $(TINY_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

# The size build for each system, the templates songbox-pack carries: the
# Linux player with its song as it is; the Windows ones without: the player
# with the song decoder, the player without it that is compressed whole, and
# the stub that unpacks it (songbox-pack, built by `all`, makes
# build/tiny/songbox.exe and build/tiny/songbox of them). The Windows ones
# need the MinGW-w64 cross-compiler.
tiny-players:
	cmake -S . -B $(TINY_BUILD)/linux -DSONGBOX_TINY=ON -DCMAKE_BUILD_TYPE=MinSizeRel $(CMAKE_FLAGS)
	cmake --build $(TINY_BUILD)/linux -j $(JOBS)
	cmake -E copy_if_different $(TINY_BUILD)/linux/songbox $(TINY_BUILD)/songbox-template
	cmake -S . -B $(TINY_BUILD)/windows -DSONGBOX_TINY=ON -DCMAKE_BUILD_TYPE=MinSizeRel \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)
	cmake --build $(TINY_BUILD)/windows -j $(JOBS)
	cmake -E copy_if_different $(TINY_BUILD)/windows/songbox-template.exe $(TINY_BUILD)/songbox-template.exe
	cmake -E copy_if_different $(TINY_BUILD)/windows/songbox-image-template.exe $(TINY_BUILD)/songbox-image-template.exe
	cmake -E copy_if_different $(TINY_BUILD)/windows/songbox-image-stub.exe $(TINY_BUILD)/songbox-image-stub.exe

tiny: setup
	$(MAKE) --no-print-directory all
	@ls -l $(TINY_BUILD)/songbox.exe $(TINY_BUILD)/songbox

setup:
	@scripts/setup

play: setup all
	$(BUILD)/songbox

test: setup
	$(MAKE) --no-print-directory all web-build
	$(MAKE) --no-print-directory unit-test asan-test tsan-test fuzz-test wine-test
	@echo "make test: every suite passed"

unit-test:
	cd $(BUILD) && $(CTEST)

asan-test:
	cmake -S . -B $(BUILD)/asan -DSONGBOX_SANITIZE=address,undefined -DSONGBOX_BENCH=OFF
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 $(CTEST) -LE audio

tsan-test:
	cmake -S . -B $(BUILD)/tsan -DSONGBOX_SANITIZE=thread -DSONGBOX_BENCH=OFF
	cmake --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && TSAN_OPTIONS="halt_on_error=1 suppressions=$(CURDIR)/tests/tsan.supp" $(CTEST) -LE audio

fuzz-test:
	CC=clang CXX=clang++ cmake -S . -B $(BUILD)/fuzz -DSONGBOX_FUZZ=ON -DSONGBOX_TESTS=OFF
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_load fuzz_mix_diff fuzz_decompress
	scripts/run-fuzz $(BUILD)/fuzz/fuzz/fuzz_load $(FUZZ_SECONDS)
	scripts/run-fuzz $(BUILD)/fuzz/fuzz/fuzz_mix_diff $(FUZZ_SECONDS)
	scripts/run-fuzz $(BUILD)/fuzz/fuzz/fuzz_decompress $(FUZZ_SECONDS)

package: setup
	$(MAKE) --no-print-directory all
	cmake --build $(BUILD) --target package

windows: setup
	$(MAKE) --no-print-directory windows-build

windows-build: tiny-players
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DSONGBOX_BENCH=OFF $(TINY_FLAGS)
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Needs the Linux build of `all` beside it: the Windows programs are held against it.
wine-test: windows-build
	SONGBOX_BUILD_DIR=$(abspath $(BUILD)) SONGBOX_WINDOWS_BUILD_DIR=$(abspath $(WINDOWS_BUILD)) \
	  SONGBOX_TINY_DIR=$(abspath $(TINY_BUILD)) \
	  SONGBOX_SHARED_DIR=$(abspath ../shared) PYTHONDONTWRITEBYTECODE=1 python3 tests/wine_test.py

web: setup
	$(MAKE) --no-print-directory web-build

# The page's files are web/'s as they are, beside the module; build/web is
# made afresh, so that it holds nothing else (the size test counts it all but
# npm/). build/web/npm is the npm package (`npm pack` there makes its
# tarball): the interface, the module and the worklet as the page has them,
# with npm/'s entry for node, types, README, the manifest the build
# configures at the library's version and the repository's LICENSE.
web-build:
	cmake -S . -B $(WASM_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-wasi.cmake -DSONGBOX_WEB=ON \
	  -DCMAKE_BUILD_TYPE=MinSizeRel $(CMAKE_FLAGS)
	cmake --build $(WASM_BUILD) -j $(JOBS)
	rm -rf $(WEB_BUILD)
	mkdir -p $(WEB_BUILD)/npm
	cp -r web/. $(WEB_BUILD)/
	cp $(WASM_BUILD)/songbox.wasm $(WEB_BUILD)/
	install -m 644 web/songbox.js web/songbox-worklet.js $(WASM_BUILD)/songbox.wasm $(WASM_BUILD)/npm/package.json \
	  npm/songbox-node.js npm/index.d.ts npm/README.md LICENSE $(WEB_BUILD)/npm/

bench:
	@scripts/setup --bench
	$(MAKE) --no-print-directory all
	bench/render_corpus $(BUILD)
	bench/render_cli $(BUILD)
	$(BUILD)/bench/seek_bench
	bench/seek_silence.py $(BUILD)
	$(BUILD)/bench/mix_kernels_bench
	bench/player_cpu $(BUILD)
	bench/tiny_sizes.py $(BUILD)
	bench/compress_ratio.py $(BUILD)
	@# A tree without the browser build's target skips its benchmark.
	@if $(MAKE) -n web >/dev/null 2>&1; then \
	  $(MAKE) --no-print-directory web && bench/web_bench.py $(BUILD); \
	else echo "web_bench: no web target to build the browser build; skipped"; fi

clean:
	rm -rf $(BUILD)
