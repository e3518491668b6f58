"""The npm package that make web writes to build/web/npm, as a user gets it:
packed by `npm pack`, installed from the tarball with `npm install
--offline` into a fresh folder, with the repository's LICENSE. There node
imports `songbox` and renders the embedded song and every corpus module once
through, as floats and as 16-bit samples, sample for sample as songbox-render
does, and seeks by time into each, the same samples following, each lasting
(durationMs) where that render ends, and showing after each block the time,
order, row, speed, tempo and loop count that the C API shows after the same
blocks; the song's volume is heard from the next frame rendered, sliding
there, and a worklet node (songbox-worklet.js under a stand-in of the
AudioWorklet scope) pauses and plays on with the exact stream; what the
interface refuses (arrays of other types, rates, times, repeat counts and
volumes out of range) throws and changes nothing; the README's node example, saved as
it says in a folder that is not an ES module package, writes songbox-render's
bytes; every member of the interface that songbox.js has is in the types and
in the README's list; no doc comment of the types is left without what it
documents; and Debian's TypeScript compiler accepts a program that uses the
whole interface, and refuses one that passes a string where a module's bytes
belong. Prints the tarball's files and size.

Needs make web's build/web (SONGBOX_WEB_DIR), songbox-render and
tests/songbox_position_timeline (SONGBOX_BUILD_DIR),
node, npm and tsc (scripts/setup installs them); skips (77) without the
three tools. The corpus part needs SONGBOX_SHARED_DIR and says so when it is
absent."""

import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIP = 77
BYTES_PER_FRAME = 4  # 16-bit stereo

SOURCE_DIR = Path(__file__).resolve().parent.parent
TEST_DIR = Path(__file__).resolve().parent / "web"
BUILD_DIR = Path(os.environ.get("SONGBOX_BUILD_DIR", SOURCE_DIR / "build"))
WEB_DIR = Path(os.environ.get("SONGBOX_WEB_DIR", BUILD_DIR / "web"))
PACKAGE_DIR = WEB_DIR / "npm"
SHARED_DIR = os.environ.get("SONGBOX_SHARED_DIR", "")
RENDER = BUILD_DIR / "songbox-render"
TIMELINE = BUILD_DIR / "tests" / "songbox_position_timeline"
RATE = 44100  # frames per second, a load's and songbox-render's default
MS_PER_SECOND = 1000
ASSET_SONG = SOURCE_DIR / "assets" / "finalman-quickie.xm"

PACKAGE_FILES = {"package.json", "README.md", "index.d.ts", "songbox.js", "songbox-node.js",
                 "songbox.wasm", "songbox-worklet.js", "LICENSE"}
HEADER = SOURCE_DIR / "include" / "songbox" / "songbox.h"
README_EXAMPLE = "render.mjs"  # the name the README gives the node example
# What songbox.js keeps behind the interface, which the types leave out on purpose.
INTERNAL_MEMBERS = {
    "songbox": {"c", "scratch", "buffer", "bufferFrames", "view", "string", "check", "renderBuffer",
                "rendered"},
    "song": {"box", "handle", "started", "start", "change", "renderFrames", "checkedChannel"},
}
# A node project's settings, with the DOM's types (a page's) and without them (node alone).
TSC_OPTIONS = {"target": "es2022", "module": "node16", "moduleResolution": "node16", "types": [],
               "strict": True, "noEmit": True, "skipLibCheck": False}
WITH_DOM = ["es2022", "dom"]
WITHOUT_DOM = ["es2022"]
STRING_FOR_BYTES = ("npm_types_string.ts(6,",
                    "error TS2345: Argument of type 'string' is not assignable to parameter of type 'ModuleBytes'")
# {program, libraries, the one error expected or None}
TSC_CASES = [
    ("npm_types_whole.ts", WITH_DOM, None),
    ("npm_types_string.ts", WITH_DOM, STRING_FOR_BYTES),
    ("npm_types_string.ts", WITHOUT_DOM, STRING_FOR_BYTES),  # the types themselves need no DOM
]


def run(command, cwd, env, **options):
    return subprocess.run([str(part) for part in command], cwd=cwd, env=env, text=True,
                          capture_output=True, **options)


def npm_environment(temporary):
    """npm with a cache of its own in the temporary folder, asking nothing of the registry."""
    env = dict(os.environ)
    env.update(npm_config_cache=str(temporary / "npm-cache"), npm_config_update_notifier="false",
               npm_config_audit="false", npm_config_fund="false", npm_config_offline="true")
    return env


def library_version():
    out = run([RENDER, "--version"], None, None, check=True).stdout
    return out.split()[-1]


def check_tarball(pack, failures):
    """The tarball's files and manifest; prints them."""
    for entry in pack["files"]:
        print(f"{entry['size']:8d}  {entry['path']}")
    print(f"{pack['size']:8d}  {pack['filename']} ({pack['unpackedSize']} bytes unpacked)")
    files = {entry["path"] for entry in pack["files"]}
    if files != PACKAGE_FILES:
        failures.append(f"the tarball holds {sorted(files)}, not {sorted(PACKAGE_FILES)}")
    manifest = json.loads((PACKAGE_DIR / "package.json").read_text())
    expect = {
        "the name is songbox": manifest.get("name") == "songbox",
        "the version is the library's": manifest.get("version") == library_version(),
        "it is an ES module": manifest.get("type") == "module",
        "it names a licence": bool(manifest.get("license")),
        "its LICENSE is the repository's": (PACKAGE_DIR / "LICENSE").is_file()
        and (PACKAGE_DIR / "LICENSE").read_bytes() == (SOURCE_DIR / "LICENSE").read_bytes(),
        "the licence it names is the LICENSE's": (SOURCE_DIR / "LICENSE").read_text().startswith(
            f"{manifest.get('license')} License"),
        "its types are in it": manifest.get("types", "").removeprefix("./") in files,
        "node and browsers have an entry": {"node", "browser"} <= set(manifest["exports"]["."]),
    }
    targets = []
    collect_targets(manifest["exports"], targets)
    expect["every export is in it"] = all(target.removeprefix("./") in files for target in targets)
    failures += [f"package.json: {what}" for what, holds in expect.items() if not holds]


def collect_targets(exports, targets):
    if isinstance(exports, str):
        targets.append(exports)
    else:
        for value in exports.values():
            collect_targets(value, targets)


def check_renders(project, env, modules, failures):
    """npm_render.mjs in the project: the package against songbox-render, and its members."""
    shutil.copy(TEST_DIR / "npm_render.mjs", project)
    rendered = run(["node", "npm_render.mjs", RENDER.resolve(), TIMELINE.resolve(), *modules], project, env)
    if rendered.returncode != 0:
        failures.append(f"node npm_render.mjs: status {rendered.returncode}: {rendered.stderr}")
        return None
    result = json.loads(rendered.stdout)
    version = library_version()
    if result["version"] != version or result["fileUrlVersion"] != version:
        failures.append(f"node: versions {result['version']} and {result['fileUrlVersion']}, not {version}")
    for song in result["modules"]:
        name = Path(song["module"]).name
        if song["mismatch"] or song["frames"] != song["expectedFrames"] or not song["endsThere"]:
            failures.append(f"node: {name}: {song}")
            print(f"DIFFERS {name}: {song}")
        else:
            print(f"exact   {name}: {song['frames']} frames, to the end, as floats and 16-bit samples")
        check_seeks(name, song, failures)
        check_position(name, song, failures)
    return result["members"]


def check_position(name, song, failures):
    """durationMs is where the render of one pass ended, in timeMs's count; the
    position after each block is the C API's."""
    end_ms = song["expectedFrames"] * MS_PER_SECOND // RATE
    if not song["durationMs"] == song["endMs"] == end_ms:
        failures.append(f"node: {name}: durationMs {song['durationMs']}, the render ended at "
                        f"{song['endMs']} ms, songbox-render's at {end_ms} ms")
    if song["timelineMismatch"]:
        failures.append(f"node: {name}: [timeMs, order, row, speed, tempo, loopCount] differs from "
                        f"the C API's: {song['timelineMismatch']}")
    if song["durationMs"] == end_ms and not song["timelineMismatch"]:
        print(f"exact   {name}: {end_ms} ms long; time, order, row, speed, tempo and loops as the C API's")


def check_seeks(name, song, failures):
    """Each seek by time: the samples from its frame on; past the end, none and the song ended."""
    faults = [seek for seek in song["seeks"] if seek["mismatch"]
              or (seek["frame"] >= song["expectedFrames"] and not (seek["frames"] == 0 and seek["ended"]))]
    targets = ", ".join(f"{seek['ms']} ms" for seek in song["seeks"])
    if faults:
        failures.append(f"node: {name}: seekMs: {faults}")
        print(f"DIFFERS {name}: seekMs: {faults}")
    else:
        print(f"exact   {name}: after seekMs to {targets}")


def rate_limits():
    """SONGBOX_RATE_MIN and SONGBOX_RATE_MAX, as the header defines them."""
    header = HEADER.read_text()
    return [re.search(rf"^#define SONGBOX_RATE_{end}\s+(\d+)", header, re.MULTILINE).group(1) for end in ("MIN", "MAX")]


def check_cases(project, env, script, arguments, failures):
    """A script of cases in the project, which prints [{what, fault}]: each
    case's verdict. npm_edges.mjs: what the interface refuses, and its edges;
    npm_controls.mjs: the volume, speed, tempo and loop count; npm_worklet.mjs:
    pause, play and volume through songbox-worklet.js."""
    shutil.copy(TEST_DIR / script, project)
    ran = run(["node", script, *arguments], project, env)
    if ran.returncode != 0:
        failures.append(f"node {script}: status {ran.returncode}: {ran.stderr}")
        return
    for case in json.loads(ran.stdout):
        print(f"{'holds' if case['fault'] is None else 'FAILS'}   {case['what']}"
              + ("" if case["fault"] is None else f": {case['fault']}"))
        if case["fault"] is not None:
            failures.append(f"node: {case['what']}: {case['fault']}")


def check_types_cover(project, members, failures):
    """Every member a program reaches on a Songbox or a Song is declared in
    index.d.ts and named in the README's list of the interface; and no doc
    comment of index.d.ts is followed by another rather than by what it documents."""
    package = project / "node_modules" / "songbox"
    types = (package / "index.d.ts").read_text()
    listed = (package / "README.md").read_text().partition("## The interface")[2]
    for kind, names in members.items():
        for name in sorted(set(names) - INTERNAL_MEMBERS[kind]):
            if not re.search(rf"^\s*(readonly\s+)?{re.escape(name)}\??\s*[(:]", types, re.MULTILINE):
                failures.append(f"index.d.ts: {kind}.{name} is not declared")
            if not re.search(rf"`{kind}\.{re.escape(name)}\b", listed, re.IGNORECASE):
                failures.append(f"README.md: {kind}.{name} is not in the list of the interface")
    for stray in re.finditer(r"\*/\s*/\*\*", types):
        line = types.count("\n", 0, stray.start()) + 1
        failures.append(f"index.d.ts:{line}: a doc comment followed by another, not by what it documents")


def readme_node_example():
    """The README's first js block: the node example."""
    readme = (PACKAGE_DIR / "README.md").read_text()
    return re.search(r"^```js\n(.*?)^```", readme, re.MULTILINE | re.DOTALL).group(1)


def check_readme_example(project, env, failures):
    """The README's node example, saved as the README says in a folder of the
    project whose package.json does not make it an ES module package (node's
    default), run on the embedded song: songbox-render's raw bytes."""
    if README_EXAMPLE not in (PACKAGE_DIR / "README.md").read_text():
        failures.append(f"README example: the README does not say to save it as {README_EXAMPLE}")
    folder = project / "example"
    folder.mkdir()
    (folder / "package.json").write_text(json.dumps({"name": "songbox-example", "private": True}))
    (folder / README_EXAMPLE).write_text(readme_node_example())
    example = subprocess.run(["node", README_EXAMPLE, str(ASSET_SONG)], cwd=folder, env=env,
                             capture_output=True)
    if example.returncode != 0:
        failures.append(f"README example: status {example.returncode}: {example.stderr.decode()}")
        return
    expected = run_bytes([RENDER, ASSET_SONG, "-o", "-", "--format", "raw"])
    frames = len(example.stdout) // BYTES_PER_FRAME
    print(f"README example: {frames} frames, {example.stderr.decode().strip()!r}")
    if example.stdout != expected:
        failures.append(f"README example: {frames} frames differ from songbox-render's "
                        f"{len(expected) // BYTES_PER_FRAME}")


def run_bytes(command):
    return subprocess.run([str(part) for part in command], check=True, capture_output=True).stdout


def check_types(project, env, failures):
    """tsc over each program in its settings: no error, or exactly the one expected."""
    for program, libraries, error in TSC_CASES:
        shutil.copy(TEST_DIR / program, project)
        config = project / "tsconfig.json"
        config.write_text(json.dumps({"compilerOptions": {**TSC_OPTIONS, "lib": libraries}, "files": [program]}))
        checked = run(["tsc", "--noEmit", "-p", config], project, env)
        errors = [line for line in checked.stdout.splitlines() if "error TS" in line]
        verdict = "accepted" if checked.returncode == 0 else f"refused: {errors}"
        print(f"tsc {program} with {'+'.join(libraries)}: {verdict}")
        if error is None and checked.returncode != 0:
            failures.append(f"tsc refuses {program} ({'+'.join(libraries)}): {checked.stdout}")
        elif error is not None and not (len(errors) == 1 and all(part in errors[0] for part in error)):
            failures.append(f"tsc on {program} ({'+'.join(libraries)}): not just {error}: {checked.stdout}")


def main():
    missing = [tool for tool in ("node", "npm", "tsc") if not shutil.which(tool)]
    if missing:
        print(f"SKIP: {', '.join(missing)} not installed (scripts/setup installs them)")
        return SKIP
    if not (PACKAGE_DIR / "package.json").is_file():
        print(f"FAIL: no package in {PACKAGE_DIR}: make web writes it")
        return 1
    modules = [ASSET_SONG]
    if SHARED_DIR and Path(SHARED_DIR, "corpus").is_dir():
        modules += sorted(Path(SHARED_DIR, "corpus").glob("*.xm"))
    else:
        print("corpus: SONGBOX_SHARED_DIR is absent: only the embedded song is rendered")
    failures = []
    with tempfile.TemporaryDirectory(prefix="songbox-npm-") as folder:
        temporary = Path(folder)
        env = npm_environment(temporary)
        packed = run(["npm", "pack", "--json", "--pack-destination", temporary], PACKAGE_DIR, env)
        if packed.returncode != 0:
            print(f"FAIL: npm pack: {packed.stderr}")
            return 1
        pack = json.loads(packed.stdout)[0]
        check_tarball(pack, failures)

        project = temporary / "project"
        project.mkdir()
        (project / "package.json").write_text(json.dumps({"name": "songbox-user", "private": True,
                                                          "type": "module"}))
        installed = run(["npm", "install", "--offline", temporary / pack["filename"]], project, env)
        if installed.returncode != 0:
            print(f"FAIL: npm install --offline: {installed.stderr}")
            return 1
        members = check_renders(project, env, modules, failures)
        if members:
            check_types_cover(project, members, failures)
        check_cases(project, env, "npm_edges.mjs", [ASSET_SONG, *rate_limits()], failures)
        check_cases(project, env, "npm_controls.mjs", [ASSET_SONG, RENDER.resolve(), TIMELINE.resolve()], failures)
        check_cases(project, env, "npm_worklet.mjs", [ASSET_SONG], failures)
        check_readme_example(project, env, failures)
        check_types(project, env, failures)
    if failures:
        print("FAIL:\n  " + "\n  ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
