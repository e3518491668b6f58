#!/usr/bin/env python3
"""Golden output: 60 seconds of every corpus module, rendered by songbox-render
with each mixing kernel this CPU can run, must hash to the recorded SHA-256.

The hashes in fixtures/corpus_render_60s.sha256 were taken from the plain
scalar mixer; any change to loading, sequencing, mixing or conversion that
alters a single output bit of real music shows up here.

Exits 77 (skipped) when the corpus is absent.
"""

import hashlib
import os
import subprocess
import sys

SKIPPED = 77
KERNELS = ("scalar", "sse2", "avx2", "avx512")
UNSUPPORTED_KERNEL = 3  # songbox-render's exit status when SONGBOX_MIXER names a kernel the CPU lacks
SECONDS = "60"
HERE = os.path.dirname(os.path.abspath(__file__))


def recorded_hashes():
    hashes = {}
    with open(os.path.join(HERE, "fixtures", "corpus_render_60s.sha256")) as table:
        for line in table:
            digest, name = line.split()
            hashes[name] = digest
    return hashes


def render_hash(renderer, module, kernel):
    env = dict(os.environ)
    env.pop("SONGBOX_MIXER", None)
    if kernel:
        env["SONGBOX_MIXER"] = kernel
    run = subprocess.run([renderer, module, "--seconds", SECONDS, "-o", "-"], env=env,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=900)
    return run.returncode, hashlib.sha256(run.stdout).hexdigest(), run.stderr.decode(errors="replace")


def main():
    build = os.environ["SONGBOX_BUILD_DIR"]
    corpus = os.path.join(os.environ.get("SONGBOX_SHARED_DIR", ""), "corpus")
    if not os.path.isdir(corpus):
        print(f"skipped: no corpus at {corpus}")
        return SKIPPED
    renderer = os.path.join(build, "songbox-render")
    hashes = recorded_hashes()
    modules = sorted(name for name in os.listdir(corpus) if name.endswith(".xm"))
    missing = sorted(set(modules) - set(hashes))
    failures = [f"{name}: no recorded hash" for name in missing]

    for kernel in (None,) + KERNELS:
        label = kernel or "default"
        checked = 0
        for name in modules:
            if name not in hashes:
                continue
            status, digest, errors = render_hash(renderer, os.path.join(corpus, name), kernel)
            if kernel and status == UNSUPPORTED_KERNEL:
                print(f"{label}: not on this CPU, skipped ({errors.strip()})")
                break
            if status != 0:
                failures.append(f"{label} {name}: songbox-render exited {status}: {errors.strip()}")
            elif digest != hashes[name]:
                failures.append(f"{label} {name}: sha256 {digest}, recorded {hashes[name]}")
            checked += 1
        if checked:
            print(f"{label}: {checked} modules checked")

    for failure in failures:
        print("FAIL", failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
