"""The static libraries define, as global symbols, only their public prefixes and C++ names
inside their own namespaces (or prefixed types); the standard library's template instances
that the compiler emits as weak symbols are allowed.

Usage: check_static_symbols.py BUILD_DIR"""
import os
import re
import subprocess
import sys

# library -> (C name prefixes, first scopes of C++ names, named exceptions)
LIBRARIES = {
    "ledgra/libledgra.a": (r"ledgra_", r"ledgra", set()),
    "quorvex/libquorvex.a": (r"(vesk|quorvex_)", r"(quorvex|vesk)", set()),
    # SetCoverageInfos is a named function of the coverage interface.
    "halvane/libhalvane.a": (r"hv2_", r"(halvane|hv2)", {"SetCoverageInfos"}),
}
SPECIAL = re.compile(r"^(typeinfo name for|typeinfo for|vtable for|VTT for|construction vtable for|guard variable for|"
                     r"TLS init function for|TLS wrapper function for|non-virtual thunk to|virtual thunk to|"
                     r"covariant return thunk to) ")
failures = []


def without_decltype(text):
    """The text with each decltype(...) of a return type left out."""
    while (at := text.find("decltype (")) != -1:
        depth, end = 0, at + len("decltype ")
        for end in range(end, len(text)):
            depth += {"(": 1, ")": -1}.get(text[end], 0)
            if depth == 0:
                break
        text = text[:at] + text[end + 1:]
    return text


def strip_templates(text):
    while True:
        shorter = re.sub(r"<[^<>]*>", "", text)
        if shorter == text:
            return text
        text = shorter


def first_scope(demangled):
    """The outermost scope of a demangled function or object name."""
    text = without_decltype(SPECIAL.sub("", demangled))
    text = re.sub(r"operator [\w:\s*&]+?(?=\()", "operator_", text)  # conversions
    text = re.sub(r"operator\s*(\(\)|\[\]|[-+*/%^&|~!=<>,]+?(?=[<(]))", "operator_", text)
    text = strip_templates(text)  # innermost first
    text = re.sub(r"\s*\[clone [^\]]*\]$", "", text.replace("(anonymous namespace)", "<anonymous>"))
    head = text.split("(", 1)[0].strip().split()
    return head[-1].split("::", 1)[0] if head else ""


def main():
    build = sys.argv[1]
    for lib, (c_prefix, scope, named) in LIBRARIES.items():
        path = os.path.join(build, lib)
        out = subprocess.run(["nm", "-g", "--defined-only", path], capture_output=True, text=True, timeout=120)
        if out.returncode != 0:
            failures.append(f"nm {lib}: {out.stderr.strip()}")
            continue
        symbols = sorted({tuple(f.split()[1:]) for f in out.stdout.splitlines() if len(f.split()) == 3})
        mangled = [name for _, name in symbols if name.startswith("_Z")]
        demangled = subprocess.run(["c++filt"], input="\n".join(mangled), capture_output=True, text=True,
                                   timeout=120).stdout.splitlines()
        names = dict(zip(mangled, demangled))
        stray = []
        for kind, name in symbols:
            # the compiler's references and helper for exception handling
            if name.startswith("DW.ref.") or (name == "__clang_call_terminate" and kind == "W"):
                continue
            if name.startswith("_Z"):
                text = names[name]
                top = first_scope(text)
                if re.match(scope, top) or (kind in "WVu" and top in ("std", "__gnu_cxx")):
                    continue
                # The sanitizers' type checks make the compiler emit, as weak symbols, the type
                # information of every function type called through a pointer.
                typeinfo = re.match(r"typeinfo (name )?for (.*)$", text)
                if kind in "WV" and typeinfo and "(" in strip_templates(typeinfo.group(2)):
                    continue
                # clang gives the resolver of a cloned function of an anonymous namespace a global
                # symbol; it cannot be named from outside its file.
                if top == "<anonymous>" and text.endswith("[clone .resolver]"):
                    continue
                stray.append(names[name])
            elif not re.match(c_prefix, name) and name not in named:
                stray.append(name)
        ok = symbols and not stray
        print(("ok   " if ok else "FAIL ") + f"{lib}: {len(symbols)} global symbols, outside the library's names: "
              f"{len(stray)} {stray[:8]}")
        if not ok:
            failures.append(lib)
    if failures:
        print(f"0 passed, {len(failures)} failed")
        return 1
    print(f"{len(LIBRARIES)} passed, 0 failed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
