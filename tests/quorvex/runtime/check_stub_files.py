"""Lists the stub callbacks and modules that remain, and fails when a callback or module
has a real definition while its stub line is still there (the linker could then keep
either one without a word)."""
import os
import pathlib
import re
import sys

root = pathlib.Path(os.environ.get("ORVANTA_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[3])) / "quorvex"
stub_line = re.compile(r"^QUORVEX_(?:SQL|FINAL|MODULE)_STUB(?:_WITH_CACHE)?\((\w+), \"(\w+)\"\)$", re.M)
definition = re.compile(r"^(?:extern \"C\" )?(?:void|int) (fnct_\w+|\w+ModuleInit)\s*\(", re.M)

stubs = {}
real = set()
for path in sorted(root.rglob("*.cpp")):
    text = path.read_text()
    found = stub_line.findall(text)
    if found:
        for symbol, name in found:
            stubs[symbol] = (path.relative_to(root.parent), name)
    else:
        real.update(definition.findall(text))

for folder in sorted({str(p) for p, _ in stubs.values()}):
    names = sorted({n for s, (p, n) in stubs.items() if str(p) == folder})
    print("%s: %d stubs left: %s" % (folder, len(names), " ".join(names)))

both = sorted(set(stubs) & real)
for symbol in both:
    print("FAIL %s is implemented but still stubbed in %s" % (symbol, stubs[symbol][0]))
sys.exit(1 if both else 0)
