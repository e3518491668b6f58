#!/usr/bin/env python3
"""The Debian packages that `make package` builds.

CPack runs on the build's own configuration into a temporary directory (the
build's programs and library, nothing rebuilt): three packages, as Debian
lays out a library, each with its files under /usr. Then:
  - songbox holds every installed program with its manual page, the README
    and the song's licence; libsongbox0 the shared library by its SONAME in
    the multiarch folder, with its shlibs and ldconfig trigger;
    libsongbox-dev the headers, the static library, the link name
    libsongbox.so, the CMake and pkg-config files and songbox(3); each its
    copyright and changelog;
  - lintian, Debian's own check of a package, reports no error on any;
  - every program has its manual page, which man shows from the unpacked
    packages without a warning, and which names every option its --help
    names; songbox(3) has an entry for every call of the header;
  - the changelog's latest entry is the packages' version;
  - every program and the shared library are stripped and name their debug
    file, which the -dbgsym package beside theirs holds under the build ID;
  - the dependencies: ALSA's library (found by dpkg-shlibdeps) for the
    programs and the library; libsongbox0 of the same version and ALSA's
    development files for libsongbox-dev;
  - unpacked with dpkg-deb -x, the programs run from there: each tool tells
    the package's version, songbox-info describes the song, songbox-render
    renders a second of it into a WAV;
  - libsongbox0 and libsongbox-dev unpacked alone into a fresh root, a C
    program links against them with pkg-config alone, shared (loading the
    root's libsongbox.so.0) and static, and renders what songbox-render
    renders; and every C example under examples/ whose comment gives a
    `cc ... $(pkg-config ...)` line builds by that line.
"""

import glob
import gzip
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from linked_programs import LINKINGS, exported_names, link_flags, loaded_songbox  # noqa: E402

BUILD_DIR = os.environ["SONGBOX_BUILD_DIR"]
SOURCE_DIR = os.environ["SONGBOX_SOURCE_DIR"]
CPACK = os.environ.get("CPACK_COMMAND", "cpack")
PROGRAMS = os.environ["SONGBOX_PROGRAMS"].split(",")
LIBDIR = os.environ.get("SONGBOX_LIBDIR", "lib")
SONG = os.path.join(SOURCE_DIR, "assets", "finalman-quickie.xm")
STEP_TIMEOUT = 300  # seconds for any one command
RATE = 44100        # frames per second
FRAME_BYTES = 4     # 16-bit stereo
RENDER_SECONDS = 2  # of the C program's render
VERSION_MAJOR = "0"  # of the shared library's SONAME, libsongbox.so.0
LIBRARY_PACKAGE = "libsongbox" + VERSION_MAJOR
PACKAGES = ("songbox", LIBRARY_PACKAGE, "libsongbox-dev")
DEBUG_PACKAGES = ("songbox", LIBRARY_PACKAGE)  # the packages that hold binaries
C_PROGRAM = os.path.join(SOURCE_DIR, "tests", "linking", "render_raw.c")
# A C example's build line, in its leading comment: cc ... $(pkg-config ...).
EXAMPLE_BUILD_LINE = re.compile(r"^\W*((?:cc|gcc|c99)\s.*\$\(pkg-config [^)]*songbox[^)]*\).*)$", re.MULTILINE)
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


packaged = None  # the folder cpack made the packages in, once for every test


def setUpModule():
    global packaged
    packaged = tempfile.TemporaryDirectory(prefix="songbox-package-")
    run([CPACK, "-G", "DEB", "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"), "-B", packaged.name])


def tearDownModule():
    packaged.cleanup()


class DebianPackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-package-test-")
        made = sorted(os.path.basename(path) for path in glob.glob(os.path.join(packaged.name, "*.*deb")))
        cls.packages, cls.debug_packages = {}, {}
        for name in PACKAGES:
            cls.packages[name] = cls.only_one(f"{name}_*.deb", made)
        for name in DEBUG_PACKAGES:
            cls.debug_packages[name] = cls.only_one(f"{name}-dbgsym_*.ddeb", made)
        expected = len(PACKAGES) + len(DEBUG_PACKAGES)
        if len(made) != expected:
            raise AssertionError(f"cpack made {made}, not {expected} packages")
        # Everything installed together, as dpkg -i of all would, and the debug files apart.
        cls.root = os.path.join(cls.work.name, "root")
        cls.debug_root = os.path.join(cls.work.name, "debug-root")
        for package in cls.packages.values():
            run(["dpkg-deb", "-x", package, cls.root])
        for package in cls.debug_packages.values():
            run(["dpkg-deb", "-x", package, cls.debug_root])

    @classmethod
    def only_one(cls, pattern, made):
        found = glob.glob(os.path.join(packaged.name, pattern))
        if len(found) != 1:
            raise AssertionError(f"cpack made {made}: not one {pattern}")
        return found[0]

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def listing(self, name):
        """The package's paths; a symbolic link's without its target."""
        lines = run(["dpkg-deb", "-c", self.packages[name]]).splitlines()
        return {line.split(None, 5)[5].split(" -> ")[0].removeprefix("./") for line in lines}

    def field(self, name, field):
        return run(["dpkg-deb", "-f", self.packages[name], field]).strip()

    def manual_page(self, page, section="1"):
        """The page as `man SECTION PAGE` shows it once the packages are installed, as plain text."""
        man_dir = os.path.join(self.root, "usr", "share", "man")
        shown = run(["man", "-M", man_dir, "-P", "cat", section, page], env=MAN_ENVIRONMENT)
        return re.sub(r".\x08", "", shown)  # bold and underline as overstrikes, if any

    def assert_man_does_not_warn(self, page, section="1"):
        path = os.path.join(self.root, "usr", "share", "man", f"man{section}", f"{page}.{section}.gz")
        warnings = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Z", path],
                                  capture_output=True, text=True, timeout=STEP_TIMEOUT,
                                  env={**os.environ, **MAN_ENVIRONMENT}).stderr
        self.assertEqual(warnings, "", f"man warns about {page}.{section}")

    def test_contents(self):
        version = self.field("songbox", "Version")
        doc = ["usr/share/doc/{}/copyright", "usr/share/doc/{}/changelog.gz"]
        expected = {
            "songbox": [f"usr/bin/{program}" for program in PROGRAMS] + [
                "usr/share/doc/songbox/README.md",
                "usr/share/doc/songbox/finalman-quickie.copyright",
            ] + [f"usr/share/man/man1/{program}.1.gz" for program in PROGRAMS],
            LIBRARY_PACKAGE: [
                f"usr/{LIBDIR}/libsongbox.so.{VERSION_MAJOR}",
                f"usr/{LIBDIR}/libsongbox.so.{version}",
            ],
            "libsongbox-dev": [
                f"usr/{LIBDIR}/libsongbox.a",
                f"usr/{LIBDIR}/libsongbox.so",
                "usr/include/songbox/songbox.h",
                "usr/include/songbox/export.h",
                "usr/include/songbox/version.h",
                f"usr/{LIBDIR}/cmake/songbox/songboxConfig.cmake",
                f"usr/{LIBDIR}/cmake/songbox/songboxConfigVersion.cmake",
                f"usr/{LIBDIR}/cmake/songbox/songboxTargets.cmake",
                f"usr/{LIBDIR}/pkgconfig/songbox.pc",
                "usr/share/man/man3/songbox.3.gz",
            ],
        }
        listings = {name: self.listing(name) for name in PACKAGES}
        for name, paths in expected.items():
            with self.subTest(package=name):
                for path in paths + [d.format(name) for d in doc]:
                    self.assertIn(path, listings[name])
        # No file in two packages, and nothing of the library in the programs' package.
        for first, second in ((a, b) for a in PACKAGES for b in PACKAGES if a < b):
            files = {path for path in listings[first] & listings[second] if not path.endswith("/")}
            self.assertEqual(files, set(), f"in both {first} and {second}")
        self.assertFalse([path for path in listings["songbox"] if "libsongbox" in path or "include" in path])
        for program in PROGRAMS:
            self.assertTrue(os.access(os.path.join(self.root, "usr", "bin", program), os.X_OK), program)
        # The link name leads to the library package's file.
        self.assertEqual(os.readlink(os.path.join(self.root, "usr", LIBDIR, "libsongbox.so")),
                         f"libsongbox.so.{VERSION_MAJOR}")

    def test_library_package_as_debian_wants_it(self):
        """Its shlibs, its trigger of ldconfig, its SONAME and its exports."""
        control = os.path.join(self.work.name, "library-control")
        run(["dpkg-deb", "-e", self.packages[LIBRARY_PACKAGE], control])
        version = self.field(LIBRARY_PACKAGE, "Version")
        with open(os.path.join(control, "shlibs")) as f:
            self.assertEqual(f.read().split(), ["libsongbox", VERSION_MAJOR, LIBRARY_PACKAGE, "(>=", version + ")"])
        with open(os.path.join(control, "triggers")) as f:
            self.assertIn("activate-noawait ldconfig", f.read())
        library = os.path.join(self.root, "usr", LIBDIR, f"libsongbox.so.{VERSION_MAJOR}")
        self.assertIn(f"Library soname: [libsongbox.so.{VERSION_MAJOR}]", run(["readelf", "-d", library]))
        names = exported_names(library)
        self.assertIn("songbox_render", names)
        self.assertEqual([name for name in names if not name.startswith("songbox_")], [])

    def test_lintian_reports_no_error(self):
        for name in PACKAGES:
            with self.subTest(package=name):
                try:
                    result = subprocess.run(["lintian", "--tag-display-limit", "0", self.packages[name]],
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
                self.assert_man_does_not_warn(program)

    def test_library_manual_page_has_every_call(self):
        shown = self.manual_page("songbox", "3")
        self.assertRegex(shown, r"NAME\s+songbox - ")
        for section in ["SYNOPSIS", "DESCRIPTION", "RETURN VALUE", "FUNCTIONS", "THREADS", "LINKING",
                        "EXAMPLES", "FILES", "AUTHORS", "COPYRIGHT"]:
            self.assertRegex(shown, rf"(?m)^{section}$")
        self.assert_man_does_not_warn("songbox", "3")
        with open(os.path.join(self.root, "usr", "include", "songbox", "songbox.h")) as f:
            header = f.read()
        calls = re.findall(r"SONGBOX_API[^;(]*?\b(songbox_\w+)\(", header)
        self.assertIn("songbox_render", calls)
        # Each call an entry: its declaration, with its parameters, is on the page.
        # Lines joined, words hyphenated at a line's end joined again.
        flat = re.sub(r"\s+", " ", re.sub("[\u2010-]\n\\s*", "", shown))
        missing = [call for call in calls if not re.search(rf"\b{call}\((?:void|const |int|size_t|songbox_)", flat)]
        self.assertEqual(missing, [], "calls of songbox.h that songbox(3) does not describe")
        statuses = re.findall(r"\b(SONGBOX_ERROR_\w+) =", header)
        self.assertTrue(statuses)
        self.assertEqual([status for status in statuses if status not in shown], [],
                         "statuses of songbox.h that songbox(3) does not name")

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
        for name in PACKAGES:
            with self.subTest(package=name):
                version = self.field(name, "Version")
                changelog = os.path.join(self.work.name, f"changelog-{name}")
                with gzip.open(os.path.join(self.root, "usr", "share", "doc", name, "changelog.gz")) as packed, \
                        open(changelog, "wb") as plain:
                    plain.write(packed.read())
                latest = run(["dpkg-parsechangelog", "-l", changelog, "-S", "Version"]).strip()
                self.assertEqual(latest, version, "packaging/changelog needs an entry for the project's version")

    def test_binaries_stripped_with_debug_information_apart(self):
        binaries = [os.path.join("usr", "bin", program) for program in PROGRAMS]
        binaries.append(os.path.join("usr", LIBDIR, f"libsongbox.so.{VERSION_MAJOR}"))
        for binary in binaries:
            with self.subTest(binary=binary):
                path = os.path.join(self.root, binary)
                sections = run(["readelf", "-S", "-W", path])
                self.assertNotIn(".symtab", sections)
                self.assertNotIn(".debug_info", sections)
                self.assertIn(".gnu_debuglink", sections)
                build_id = re.search(r"Build ID: ([0-9a-f]{2})([0-9a-f]+)", run(["readelf", "-n", path]))
                self.assertIsNotNone(build_id, f"{binary} has no build ID")
                debug_file = os.path.join(self.debug_root, "usr", "lib", "debug", ".build-id",
                                          build_id.group(1), build_id.group(2) + ".debug")
                self.assertTrue(os.path.isfile(debug_file), f"no debug file for {binary} in a -dbgsym package")
                self.assertIn(".debug_info", run(["readelf", "-S", "-W", debug_file]))

    def test_dependencies(self):
        version = self.field("libsongbox-dev", "Version")
        for name, needed in (("songbox", ["libasound2"]),
                             (LIBRARY_PACKAGE, ["libasound2", "libstdc++6"]),
                             ("libsongbox-dev", [f"{LIBRARY_PACKAGE} (= {version})", "libasound2-dev"])):
            with self.subTest(package=name):
                depends = [item.strip() for item in self.field(name, "Depends").split(",")]
                for package in needed:
                    self.assertTrue(any(item.startswith(package) for item in depends), f"{name} depends on {depends}")

    def test_programs_run_from_the_package(self):
        bin_dir = os.path.join(self.root, "usr", "bin")
        version = self.field("songbox", "Version")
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


class LibraryPackagesTest(unittest.TestCase):
    """libsongbox0 and libsongbox-dev alone unpacked into a fresh root, as a
    machine with the library but no programs has them."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.TemporaryDirectory(prefix="songbox-library-packages-")
        cls.root = os.path.join(cls.work.name, "root")
        for name in (LIBRARY_PACKAGE, "libsongbox-dev"):
            for package in glob.glob(os.path.join(packaged.name, f"{name}_*.deb")):
                run(["dpkg-deb", "-x", package, cls.root])
        cls.libdir = os.path.join(cls.root, "usr", LIBDIR)
        # What the song renders as, by the build's own songbox-render.
        cls.reference = os.path.join(cls.work.name, "reference.wav")
        run([os.path.join(BUILD_DIR, "songbox-render"), SONG, "-o", cls.reference,
             "--seconds", str(RENDER_SECONDS)])

    @classmethod
    def tearDownClass(cls):
        cls.work.cleanup()

    def test_c_program_with_pkg_config_alone(self):
        with wave.open(self.reference, "rb") as wav:
            reference = wav.readframes(wav.getnframes())
        for linking in LINKINGS:
            with self.subTest(linking=linking):
                program = os.path.join(self.work.name, f"render-raw-{linking}")
                run([os.environ.get("CC", "cc"), "-std=c99", C_PROGRAM, "-o", program,
                     *link_flags(self.libdir, linking)])
                loaded = loaded_songbox(program)
                if linking == "shared":
                    self.assertEqual(loaded, (f"libsongbox.so.{VERSION_MAJOR}",
                                              os.path.join(self.libdir, f"libsongbox.so.{VERSION_MAJOR}")))
                else:
                    self.assertIsNone(loaded)
                out = program + ".raw"
                run([program, SONG, out, str(RENDER_SECONDS)])
                with open(out, "rb") as f:
                    frames = f.read()
                self.assertEqual(len(frames), RENDER_SECONDS * RATE * FRAME_BYTES)
                self.assertTrue(frames == reference[:len(frames)], "other frames than songbox-render's")

    def test_c_examples_build_by_their_own_line(self):
        """Each C example under examples/ (examples/game among them) whose
        comment gives its pkg-config build line builds by that line, run in a
        copy of its folder with pkg-config finding the root's songbox.pc."""
        examples = sorted(glob.glob(os.path.join(SOURCE_DIR, "examples", "*", "*.c")))
        env = {"PKG_CONFIG_PATH": os.path.join(self.libdir, "pkgconfig")}
        for source in examples:
            with open(source) as f:
                line = EXAMPLE_BUILD_LINE.search(f.read())
            if line is None:
                continue
            with self.subTest(example=os.path.relpath(source, SOURCE_DIR)):
                folder = os.path.join(self.work.name, "examples", os.path.basename(os.path.dirname(source)))
                shutil.copytree(os.path.dirname(source), folder, dirs_exist_ok=True)
                command = line.group(1).strip()
                result = subprocess.run(["sh", "-c", command], cwd=folder, capture_output=True, text=True,
                                        timeout=STEP_TIMEOUT, env={**os.environ, **env})
                self.assertEqual(result.returncode, 0, f"{command}\n{result.stdout}{result.stderr}")


if __name__ == "__main__":
    unittest.main(verbosity=2)
