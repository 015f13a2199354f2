"""The libraries as a user gets them.

exports BUILD_DIR: each shared library lists only its public prefixes (nm -g and nm -D), the
loadable module one defined function, its entry point.

install BUILD_DIR SOURCE_DIR: `cmake --install` into a fresh prefix, then a C program built
there with nothing but `pkg-config --cflags --libs halvane ledgra` and again through the CMake package, run;
the module loaded into the sqlite3 shell answers a spatial query."""
import os
import re
import shutil
import subprocess
import sys
import tempfile

LIBRARIES = {
    "ledgra/libledgra.so": r"ledgra_",
    "quorvex/libquorvex.so": r"(vesk|quorvex_)",
    "halvane/libhalvane.so": r"(hv2_|SetCoverageInfos$)",
}
MODULE = "quorvex/quorvex.so"
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        failures.append(what)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=120, **kw)


def defined_symbols(path, dynamic):
    out = run(["nm", "-D" if dynamic else "-g", "--defined-only", path])
    if out.returncode != 0:
        failures.append(f"nm {path}: {out.stderr.strip()}")
        return []
    return [line.split()[-1] for line in out.stdout.splitlines() if len(line.split()) >= 3]


def exports(build):
    for lib, prefix in LIBRARIES.items():
        for dynamic in (False, True):
            names = defined_symbols(os.path.join(build, lib), dynamic)
            stray = [n for n in names if not re.match(prefix, n)]
            check(names and not stray,
                  f"{lib} ({'nm -D' if dynamic else 'nm -g'}): {len(names)} symbols, outside {prefix}: {stray[:5]}")
    names = defined_symbols(os.path.join(build, MODULE), True)
    check(names == ["sqlite3_extension_init"], f"{MODULE} exports only its entry point: {names[:5]}")


def install(build, source):
    prefix = tempfile.mkdtemp(prefix="orvanta-install-")
    try:
        out = run(["cmake", "--install", build, "--prefix", prefix])
        check(out.returncode == 0, f"cmake --install: {out.stderr.strip()[-400:]}")
        if out.returncode != 0:
            return
        libdir = os.path.join(prefix, "lib")
        env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"), LD_LIBRARY_PATH=libdir)
        flags = run(["pkg-config", "--cflags", "--libs", "halvane", "ledgra"], env=env)
        check(flags.returncode == 0 and "-lhalvane" in flags.stdout, f"pkg-config halvane: {flags.stdout.strip()}"
              f"{flags.stderr.strip()}")
        consumer = os.path.join(source, "tests", "products", "consumer.c")
        exe = os.path.join(prefix, "consumer")
        cc = run(["cc", "-std=c99", "-Wall", "-Wextra", "-Werror", consumer, "-o", exe] + flags.stdout.split(),
                 env=env)
        check(cc.returncode == 0, f"cc with pkg-config flags only: {cc.stderr.strip()[-600:]}")
        if cc.returncode == 0:
            ran = run([exe], env=env)
            check(ran.returncode == 0, f"the pkg-config program runs: {ran.stdout.strip()} {ran.stderr.strip()}")

        work = os.path.join(prefix, "cmake-consumer")
        conf = run(["cmake", "-S", os.path.join(source, "tests", "products", "cmake_consumer"), "-B", work,
                    f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCONSUMER_SOURCE={consumer}"], env=env)
        built = conf.returncode == 0 and run(["cmake", "--build", work], env=env).returncode == 0
        check(built, f"find_package(Orvanta) builds the program: {conf.stderr.strip()[-600:]}")
        if built:
            ran = run([os.path.join(work, "consumer")], env=env)
            check(ran.returncode == 0, f"the CMake package's program runs: {ran.stdout.strip()} {ran.stderr.strip()}")

        module = os.path.join(libdir, "orvanta", "quorvex")
        sql = (f".load {module}\n"
               "SELECT AsText(Intersection(GeomFromText('POLYGON((0 0, 2 0, 2 2, 0 2, 0 0))'),"
               " GeomFromText('POLYGON((1 1, 3 1, 3 3, 1 3, 1 1))')));\n"
               "SELECT quorvex_version();\n")
        shell = run(["sqlite3", ":memory:"], input=sql, env=env)
        lines = shell.stdout.split()
        check(shell.returncode == 0 and "POLYGON" in shell.stdout and "4.2.0" in lines,
              f"sqlite3 shell .load: {shell.stdout.strip()} {shell.stderr.strip()}")
    finally:
        shutil.rmtree(prefix, ignore_errors=True)


def main():
    what, build = sys.argv[1], sys.argv[2]
    if what == "exports":
        exports(build)
    else:
        install(build, sys.argv[3])
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
