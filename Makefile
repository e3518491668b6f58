# make        build every target into build/
# make play   set up, build and play the embedded song
# make test   set up, build and run every test: unit tests, the same tests
#             under AddressSanitizer + UndefinedBehaviorSanitizer and under
#             ThreadSanitizer, the player end to end, a fuzz run, and the
#             Windows build under wine against the Linux one
# make package  a Debian package of the programs and the library, in build/
# make windows  set up and cross-build the player and the tools for 64-bit
#               Windows with MinGW-w64 into build/windows (songbox.exe,
#               songbox-render.exe, songbox-info.exe)
# make bench  benchmarks: the render over the corpus (beside libxmp), the
#             mixing kernels, and the player's CPU use while it plays

BUILD      := build
JOBS       ?= $(shell nproc)
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?=
CTEST      := ctest --output-on-failure -j $(JOBS)
WINDOWS_BUILD := $(BUILD)/windows

.PHONY: all setup play test unit-test asan-test tsan-test fuzz-test wine-test package windows windows-build \
        bench clean

all:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

setup:
	@scripts/setup

play: setup all
	$(BUILD)/songbox

test: setup
	$(MAKE) --no-print-directory all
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
	cmake --build $(BUILD)/fuzz -j $(JOBS) --target fuzz_load fuzz_mix_diff
	scripts/run-fuzz $(BUILD)/fuzz/fuzz/fuzz_load $(FUZZ_SECONDS)
	scripts/run-fuzz $(BUILD)/fuzz/fuzz/fuzz_mix_diff $(FUZZ_SECONDS)

package: setup
	$(MAKE) --no-print-directory all
	cmake --build $(BUILD) --target package

windows: setup
	$(MAKE) --no-print-directory windows-build

windows-build:
	cmake -S . -B $(WINDOWS_BUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DSONGBOX_BENCH=OFF
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Needs the Linux build of `all` beside it: the Windows programs are held against it.
wine-test: windows-build
	SONGBOX_BUILD_DIR=$(abspath $(BUILD)) SONGBOX_WINDOWS_BUILD_DIR=$(abspath $(WINDOWS_BUILD)) \
	  SONGBOX_SHARED_DIR=$(abspath ../shared) PYTHONDONTWRITEBYTECODE=1 python3 tests/wine_test.py

bench:
	@scripts/setup --bench
	$(MAKE) --no-print-directory all
	bench/render_corpus $(BUILD)
	$(BUILD)/bench/mix_kernels_bench
	bench/player_cpu $(BUILD)

clean:
	rm -rf $(BUILD)
