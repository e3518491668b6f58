#!/usr/bin/env python3
"""The Debian package that `make package` builds.

CPack runs on the build's own configuration into a temporary directory (the
build's programs and library, nothing rebuilt). Then:
  - the package holds every installed program, the library, the headers, the
    CMake and pkg-config files, the README and the song's licence, the
    copyright and the changelog, under /usr;
  - lintian, Debian's own check of a package, reports no error;
  - every program has its manual page, which man shows from the unpacked
    package without a warning, and which names every option its --help names;
  - the changelog's latest entry is the package's version;
  - every program is stripped and names its debug file, which the -dbgsym
    package beside it holds under the program's build ID;
  - its dependencies name ALSA's library (found by dpkg-shlibdeps);
  - unpacked with dpkg-deb -x, its programs run from there: each tool tells
    the package's version, songbox-info describes the song, songbox-render
    renders a second of it into a WAV.
"""

import glob
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest
import wave

BUILD_DIR = os.environ["SONGBOX_BUILD_DIR"]
SOURCE_DIR = os.environ["SONGBOX_SOURCE_DIR"]
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
PROGRAMS = os.environ["SONGBOX_PROGRAMS"].split(",")
LIBDIR = os.environ.get("SONGBOX_LIBDIR", "lib")
SONG = os.path.join(SOURCE_DIR, "assets", "finalman-quickie.xm")
STEP_TIMEOUT = 300  # seconds for any one command
RATE = 44100        # frames per second
# The player has no command line; every other program takes --help.
PROGRAMS_WITH_HELP = [program for program in PROGRAMS if program != "songbox"]
MAN_ENVIRONMENT = {"LC_ALL": "C.UTF-8", "MANWIDTH": "80"}


def run(command, env=None):
    environment = None if env is None else {**os.environ, **env}
    result = subprocess.run(command, capture_output=True, text=True, timeout=STEP_TIMEOUT, env=environment)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} ended with {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result.stdout


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-package-")
        run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"),
             "-B", cls.work.name])
        packages = glob.glob(os.path.join(cls.work.name, "*.deb"))
        debug_packages = glob.glob(os.path.join(cls.work.name, "*-dbgsym_*.ddeb"))
        if len(packages) != 1 or len(debug_packages) != 1:
            raise AssertionError(f"cpack made {packages} and {debug_packages}, not one .deb and one -dbgsym .ddeb")
        cls.package = packages[0]
        cls.debug_package = debug_packages[0]
        cls.root = os.path.join(cls.work.name, "root")
        cls.debug_root = os.path.join(cls.work.name, "debug-root")
        run(["dpkg-deb", "-x", cls.package, cls.root])
        run(["dpkg-deb", "-x", cls.debug_package, cls.debug_root])

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def manual_page(self, program):
        """The page as `man PROGRAM` shows it once the package is installed, as plain text."""
        man_dir = os.path.join(self.root, "usr", "share", "man")
        shown = run(["man", "-M", man_dir, "-P", "cat", program], env=MAN_ENVIRONMENT)
        return re.sub(r".\x08", "", shown)  # bold and underline as overstrikes, if any

    def test_contents(self):
        listed = set()
        for line in run(["dpkg-deb", "-c", self.package]).splitlines():
            listed.add(line.split()[-1].removeprefix("./"))
        expected = [f"usr/bin/{program}" for program in PROGRAMS] + [
            f"usr/{LIBDIR}/libsongbox.a",
            "usr/include/songbox/songbox.h",
            "usr/include/songbox/export.h",
            "usr/include/songbox/version.h",
            f"usr/{LIBDIR}/cmake/songbox/songboxConfig.cmake",
            f"usr/{LIBDIR}/cmake/songbox/songboxConfigVersion.cmake",
            f"usr/{LIBDIR}/cmake/songbox/songboxTargets.cmake",
            f"usr/{LIBDIR}/pkgconfig/songbox.pc",
            "usr/share/doc/songbox/README.md",
            "usr/share/doc/songbox/finalman-quickie.copyright",
            "usr/share/doc/songbox/copyright",
            "usr/share/doc/songbox/changelog.gz",
        ] + [f"usr/share/man/man1/{program}.1.gz" for program in PROGRAMS]
        for path in expected:
            self.assertIn(path, listed)
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(self.root, "usr", "bin", program), os.X_OK), program)

    def test_lintian_reports_no_error(self):
        try:
            result = subprocess.run(["lintian", "--tag-display-limit", "0", self.package],
                                    capture_output=True, text=True, timeout=STEP_TIMEOUT)
        except FileNotFoundError:
            self.fail("lintian is not installed: scripts/setup installs it")
        self.assertNotEqual(result.returncode, 1, "lintian itself failed:\n" + result.stderr)
        errors = [line for line in result.stdout.splitlines() if line.startswith("E: ")]
        self.assertEqual(errors, [], "lintian reports errors:\n" + result.stdout)
        # By default lintian fails on errors alone: none told, none found.
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

    def test_every_program_has_its_manual_page(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                shown = self.manual_page(program)
                self.assertRegex(shown, rf"NAME\s+{re.escape(program)} - ")
                sections = ["SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES"]
                if program in ("songbox", "songbox-play"):
                    sections.append("KEYS")
                for section in sections:
                    self.assertRegex(shown, rf"(?m)^{section}$")
                page = os.path.join(self.root, "usr", "share", "man", "man1", f"{program}.1.gz")
                warnings = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Z", page],
                                          capture_output=True, text=True, timeout=STEP_TIMEOUT,
                                          env={**os.environ, **MAN_ENVIRONMENT}).stderr
                self.assertEqual(warnings, "", f"man warns about {program}.1")

    def test_manual_pages_name_every_option_of_the_help(self):
        for program in PROGRAMS_WITH_HELP:
            with self.subTest(program=program):
                help_text = run([os.path.join(self.root, "usr", "bin", program), "--help"])
                options = set(re.findall(r"(?m)^\s+(-{1,2}[a-z][a-z-]*)", help_text))
                self.assertIn("--help", options)
                shown = self.manual_page(program)
                missing = [option for option in sorted(options)
                           if not re.search(rf"(?m)^\s+{re.escape(option)}\b", shown)]
                self.assertEqual(missing, [], f"options of {program} --help that its manual page lacks")

    def test_changelog_names_the_package_version(self):
        version = run(["dpkg-deb", "-f", self.package, "Version"]).strip()
        changelog = os.path.join(self.work.name, "changelog")
        with gzip.open(os.path.join(self.root, "usr", "share", "doc", "songbox", "changelog.gz")) as packed, \
                open(changelog, "wb") as plain:
            plain.write(packed.read())
        latest = run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"]).strip()
        self.assertEqual(latest, version, "packaging/changelog needs an entry for the project's version")

    def test_programs_stripped_with_debug_information_apart(self):
        for program in PROGRAMS:
            with self.subTest(program=program):
                path = os.path.join(self.root, "usr", "bin", program)
                sections = run(["readelf", "-S", "-W", path])
                self.assertNotIn(".symtab", sections)
                self.assertNotIn(".debug_info", sections)
                self.assertIn(".gnu_debuglink", sections)
                build_id = re.search(r"Build ID: ([0-9a-f]{2})([0-9a-f]+)", run(["readelf", "-n", path]))
                self.assertIsNotNone(build_id, f"{program} has no build ID")
                debug_file = os.path.join(self.debug_root, "usr", "lib", "debug", ".build-id",
                                          build_id.group(1), build_id.group(2) + ".debug")
                self.assertTrue(os.path.isfile(debug_file), f"no debug file for {program} in the -dbgsym package")
                self.assertIn(".debug_info", run(["readelf", "-S", "-W", debug_file]))

    def test_dependencies(self):
        depends = run(["dpkg-deb", "-f", self.package, "Depends"])
        self.assertIn("libasound2", depends)

    def test_programs_run_from_the_package(self):
        bin_dir = os.path.join(self.root, "usr", "bin")
        version = run(["dpkg-deb", "-f", self.package, "Version"]).strip()
        for program in PROGRAMS_WITH_HELP:
            self.assertEqual(run([os.path.join(bin_dir, program), "--version"]), f"{program} {version}\n")
        info = run([os.path.join(bin_dir, "songbox-info"), SONG])
        self.assertIn("channels", info.lower())
        out = os.path.join(self.work.name, "second.wav")
        run([os.path.join(bin_dir, "songbox-render"), SONG, "-o", out, "--seconds", "1"])
        with wave.open(out, "rb") as wav:
            self.assertEqual((wav.getnchannels(), wav.getframerate()), (2, RATE))
            self.assertGreaterEqual(wav.getnframes(), RATE)
            self.assertTrue(wav.readframes(wav.getnframes()).strip(b"\0"), "a silent second")


if __name__ == "__main__":
    unittest.main(verbosity=2)
