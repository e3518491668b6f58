"""The npm package that make web writes to build/web/npm, as a user gets it:
packed by `npm pack`, installed from the tarball with `npm install
--offline` into a fresh folder. There node imports `songbox` and renders the
embedded song and every corpus module once through, sample for sample as
songbox-render does, and so does the README's node example; every member
of the interface that songbox.js has is in the types; and Debian's
TypeScript compiler accepts a program that uses the whole interface, and
refuses one that passes a string where a module's bytes belong. Prints the
tarball's files and size.

Needs make web's build/web (SONGBOX_WEB_DIR), songbox-render (SONGBOX_BUILD_DIR),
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
from array import array
from pathlib import Path

SKIP = 77
PCM16_SCALE = 32768  # the package's floats are songbox-render's 16-bit samples over this

SOURCE_DIR = Path(__file__).resolve().parent.parent
TEST_DIR = Path(__file__).resolve().parent / "web"
BUILD_DIR = Path(os.environ.get("SONGBOX_BUILD_DIR", SOURCE_DIR / "build"))
WEB_DIR = Path(os.environ.get("SONGBOX_WEB_DIR", BUILD_DIR / "web"))
PACKAGE_DIR = WEB_DIR / "npm"
SHARED_DIR = os.environ.get("SONGBOX_SHARED_DIR", "")
RENDER = BUILD_DIR / "songbox-render"
ASSET_SONG = SOURCE_DIR / "assets" / "finalman-quickie.xm"

PACKAGE_FILES = {"package.json", "README.md", "index.d.ts", "songbox.js", "songbox-node.js",
                 "songbox.wasm", "songbox-worklet.js"}
# What songbox.js keeps behind the interface, which the types leave out on purpose.
INTERNAL_MEMBERS = {
    "songbox": {"c", "scratch", "buffer", "bufferFrames", "view", "string", "check", "renderBuffer",
                "rendered"},
    "song": {"box", "handle", "started", "start", "renderFrames"},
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
    rendered = run(["node", "npm_render.mjs", RENDER.resolve(), *modules], project, env)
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
            print(f"exact   {name}: {song['frames']} frames, to the end")
    return result["members"]


def check_types_cover(project, members, failures):
    """Every member a program reaches on a Songbox or a Song is declared in index.d.ts."""
    types = (project / "node_modules" / "songbox" / "index.d.ts").read_text()
    for kind, names in members.items():
        for name in sorted(set(names) - INTERNAL_MEMBERS[kind]):
            if not re.search(rf"^\s*(readonly\s+)?{re.escape(name)}\??\s*[(:]", types, re.MULTILINE):
                failures.append(f"index.d.ts: {kind}.{name} is not declared")


def readme_node_example():
    """The README's first js block: the node example."""
    readme = (PACKAGE_DIR / "README.md").read_text()
    return re.search(r"^```js\n(.*?)^```", readme, re.MULTILINE | re.DOTALL).group(1)


def check_readme_example(project, env, failures):
    """The README's node example, run on the embedded song: songbox-render's samples as floats."""
    (project / "readme_example.js").write_text(readme_node_example())
    example = subprocess.run(["node", "readme_example.js", str(ASSET_SONG)], cwd=project, env=env,
                             capture_output=True)
    if example.returncode != 0:
        failures.append(f"README example: status {example.returncode}: {example.stderr.decode()}")
        return
    got = array("f", example.stdout)
    expected = array("h", run_bytes([RENDER, ASSET_SONG, "-o", "-", "--format", "raw"]))
    same = len(got) == len(expected) and all(g * PCM16_SCALE == e for g, e in zip(got, expected))
    print(f"README example: {len(got) // 2} frames, {example.stderr.decode().strip()!r}")
    if not same:
        failures.append(f"README example: {len(got) // 2} frames differ from songbox-render's {len(expected) // 2}")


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
        check_readme_example(project, env, failures)
        check_types(project, env, failures)
    if failures:
        print("FAIL:\n  " + "\n  ".join(failures))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
