"""Programs outside this tree linked against an installed library (a prefix
of cmake --install, or the Debian packages unpacked into a root) as their
authors would link them, with pkg-config alone."""

import os
import re
import subprocess

STEP_TIMEOUT = 300  # seconds for any one command
# The linker takes libsongbox.so for -lsongbox whenever it is there: a static
# link names the archive first, and --as-needed leaves out the shared library
# that pkg-config's -lsongbox then names again, unused.
STATIC_ARCHIVE_FIRST = ["-Wl,-Bstatic", "-lsongbox", "-Wl,-Bdynamic", "-Wl,--as-needed"]
LINKINGS = ("shared", "static")


def run(command, env=None, cwd=None):
    result = subprocess.run(command, capture_output=True, text=True, timeout=STEP_TIMEOUT,
                            env=env, cwd=cwd)
    if result.returncode != 0:
        raise AssertionError(f"{' '.join(command)} ended with {result.returncode}:\n"
                             f"{result.stdout}{result.stderr}")
    return result.stdout


def pkg_config_environment(libdir):
    """The environment in which pkg-config finds the songbox.pc of libdir
    before any other (and alsa.pc, which --static names, in the system's)."""
    return dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))


def link_flags(libdir, linking):
    """The compiler's flags for a program of the library of libdir, after its
    sources: `pkg-config --cflags --libs songbox` for the shared library (with
    a run path, the library being outside the system's folders), the archive
    and what `pkg-config --static` adds for the static one."""
    env = pkg_config_environment(libdir)
    if linking == "shared":
        return run(["pkg-config", "--cflags", "--libs", "songbox"], env=env).split() + ["-Wl,-rpath," + libdir]
    return (run(["pkg-config", "--cflags", "songbox"], env=env).split() + STATIC_ARCHIVE_FIRST
            + run(["pkg-config", "--libs", "--static", "songbox"], env=env).split())


def loaded_songbox(program):
    """Where ldd resolves the program's libsongbox, as (name, path); None when
    it loads none."""
    found = re.search(r"^\s*(libsongbox\S*) => (\S+)", run(["ldd", program]), re.MULTILINE)
    return found.groups() if found else None


def exported_names(shared_library):
    """The names the shared library defines for programs (nm -D)."""
    listing = run(["nm", "-D", "--defined-only", shared_library])
    return [fields[2] for fields in map(str.split, listing.splitlines()) if len(fields) == 3]
