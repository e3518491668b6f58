"""The browser build stays small: songbox.wasm within its budget, and the
whole page (every file make web puts in build/web but the npm package in
npm/, which the page does not load) within the page's. Prints each file's
size."""

import os
import sys
from pathlib import Path

WASM_BUDGET_BYTES = 49152   # 48 KiB
PAGE_BUDGET_BYTES = 81920   # 80 KiB: HTML, JS, worklet, wasm, CSS together

SOURCE_DIR = Path(__file__).resolve().parent.parent
WEB_DIR = Path(os.environ.get("SONGBOX_WEB_DIR", SOURCE_DIR / "build" / "web"))
NPM_DIR = Path("npm")  # in WEB_DIR: the npm package, not the page's


def main():
    wasm = WEB_DIR / "songbox.wasm"
    if not wasm.is_file():
        print(f"FAIL: no {wasm}: make web builds it")
        return 1
    files = sorted(p for p in WEB_DIR.rglob("*")
                   if p.is_file() and NPM_DIR not in p.relative_to(WEB_DIR).parents)
    for path in files:
        print(f"{path.stat().st_size:8d}  {path.relative_to(WEB_DIR)}")
    page = sum(p.stat().st_size for p in files)
    print(f"{page:8d}  the page in all (budget {PAGE_BUDGET_BYTES})")
    print(f"{wasm.stat().st_size:8d}  songbox.wasm (budget {WASM_BUDGET_BYTES})")
    failed = False
    if wasm.stat().st_size > WASM_BUDGET_BYTES:
        print(f"FAIL: songbox.wasm is {wasm.stat().st_size} bytes, over {WASM_BUDGET_BYTES}")
        failed = True
    if page > PAGE_BUDGET_BYTES:
        print(f"FAIL: the page is {page} bytes, over {PAGE_BUDGET_BYTES}")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
