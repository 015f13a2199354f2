"""The libraries as a user gets them.

exports BUILD_DIR SOURCE_DIR: each shared library exports (nm -D) exactly the functions that
its installed headers declare with its export marker, both ways; no installed header declares a
function without the marker; every library function the README or docs/ name is exported; the
loadable module exports one function, its entry point.

install BUILD_DIR SOURCE_DIR: `cmake --install` into a fresh prefix, whose libraries find each
other through their RUNPATH ($ORIGIN). Against it, with nothing but `pkg-config` and again
through the CMake package (`find_package(Orvanta)`): a C program that takes the address of every
public function (the public interface links as declared), the user program of the README
(tests/products/consumer.c) and a program that uses the libraries as the viewer does
(viewer_client.cpp, C++11, against a WMS server on loopback). Every program runs with a clean
environment (no LD_LIBRARY_PATH); the module loaded into the sqlite3 shell answers a spatial
query. The README's example runs as it stands, PREFIX replaced: its sqlite3 session, and its
compile line building the user program.

examples BUILD_DIR SOURCE_DIR: every sqlite3 session of the README and docs/ that loads the module
of a build tree (`sqlite> .load build/release/quorvex/quorvex`) runs in the sqlite3 shell from the
top of the source tree, with BUILD_DIR's module; its output is the lines of the session that are
not input, exactly, and nothing goes to standard error. The sessions' own files are
tests/products/examples/ (written by hand) and the fixtures of tests/fixtures/."""
import http.server
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import public_names  # noqa: E402

MODULE = "quorvex/quorvex.so"
QUORVEX_VERSION = "4.2.0"  # what quorvex_version() answers
failures = []


def check(cond, what):
    print(("ok   " if cond else "FAIL ") + what)
    if not cond:
        failures.append(what)


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=180, **kw)


def clean_env(**extra):
    """What a user's shell gives a program: no library path, no proxy, no build variables."""
    env = {k: os.environ[k] for k in ("PATH", "HOME", "TMPDIR", "LANG") if k in os.environ}
    env.update(extra)
    return env


def exported(path):
    out = run(["nm", "-D", "--defined-only", path])
    if out.returncode != 0:
        failures.append(f"nm -D {path}: {out.stderr.strip()}")
        return set()
    return {line.split()[-1] for line in out.stdout.splitlines() if len(line.split()) >= 3}


def exports(build, source):
    every = set()
    for library, path in public_names.LIBRARIES.items():
        declared = public_names.declared(source, build, library)
        names = exported(os.path.join(build, path))
        every |= names
        undeclared = sorted(names - set(declared))
        missing = sorted(set(declared) - names)
        check(names and not undeclared, f"{path}: {len(names)} exported, none beyond the installed headers "
              f"({len(undeclared)}: {undeclared[:8]})")
        check(not missing, f"{path}: every one of the {len(declared)} public declarations exported "
              f"({len(missing)} not: {[(n, declared[n][0]) for n in missing[:8]]})")
        marker = public_names.MARKERS[library]
        unmarked = []
        for header in public_names.installed_headers(build, library):
            with open(os.path.join(source, header)) as f:
                unmarked += [(header, name) for name in public_names.unmarked_functions(f.read(), marker)]
        check(not unmarked, f"{library}: every function its installed headers declare carries {marker} {unmarked[:5]}")
    named = set()
    for doc in documentation(source):
        with open(doc) as f:
            # An SQL function in a query (`SELECT quorvex_version()`) is no C function.
            named |= set(re.findall(r"(?<!SELECT )\b(hv2_\w+|vesk\w+|quorvex_\w+|ledgra_\w+|SetCoverageInfos)\s*(?=\(|`)",
                                    f.read()))
    functions = {n for n in named if not re.match(r"vesk[A-Z]\w*(Struct|Ptr)$|ledgra_workbook$|hv2_wms_", n)
                 or n in every}
    check(functions <= every, f"every library function the README or docs/ name is exported: "
          f"{sorted(functions - every)}")
    names = sorted(exported(os.path.join(build, MODULE)))
    check(names == ["sqlite3_extension_init"], f"{MODULE} exports only its entry point: {names[:5]}")


def documentation(source):
    """The README and every page of docs/."""
    docs = os.path.join(source, "docs")
    return [os.path.join(source, "README.md")] + sorted(
        os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))


def readme_example(source):
    """The README's sqlite3 session (the statements after its prompts) and its compile lines."""
    with open(os.path.join(source, "README.md")) as f:
        blocks = re.findall(r"```sh\n(.*?)```", f.read(), re.S)
    session = next((b for b in blocks if "sqlite> .load" in b), "")
    compile_block = next((b for b in blocks if "my_program.c" in b), "")
    statements = [line.split("sqlite> ", 1)[1] for line in session.splitlines() if line.startswith("sqlite> ")]
    return statements, compile_block


# ------------------------------------------------------------------------- install

CAPABILITIES = """<?xml version="1.0" encoding="UTF-8"?>
<WMS_Capabilities version="1.3.0" xmlns="http://www.opengis.net/wms" xmlns:xlink="http://www.w3.org/1999/xlink">
 <Service><Name>WMS</Name><Title>Loopback</Title></Service>
 <Capability><Request>
  <GetCapabilities><Format>text/xml</Format>
   <DCPType><HTTP><Get><OnlineResource xlink:href="{url}?"/></Get></HTTP></DCPType></GetCapabilities>
  <GetMap><Format>image/png</Format>
   <DCPType><HTTP><Get><OnlineResource xlink:href="{url}?"/></Get></HTTP></DCPType></GetMap>
 </Request>
 <Layer><Title>Root</Title><CRS>EPSG:4326</CRS>
  <Layer queryable="0"><Name>relief</Name><Title>Relief</Title></Layer>
 </Layer>
</Capability></WMS_Capabilities>
"""


def png(width, height, rgb):
    """A PNG of one colour, made here (the check's own encoder, not the library's)."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    rows = b"".join(b"\0" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class Wms(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        query = {k.upper(): v for k, _, v in (p.partition("=") for p in self.path.partition("?")[2].split("&"))}
        if query.get("REQUEST") == "GetCapabilities":
            body, kind = CAPABILITIES.format(url=self.server.url).encode(), "text/xml"
        elif query.get("REQUEST") == "GetMap":
            body, kind = png(int(query.get("WIDTH", "1")), int(query.get("HEIGHT", "1")), (200, 40, 10)), "image/png"
        else:
            self.send_error(400)
            return
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


def every_function_program(source, build, path):
    """A C program that takes the address of every public function: it links only when the
    installed libraries define what the installed headers declare."""
    names = []
    includes = []
    for library in public_names.LIBRARIES:
        names += sorted(public_names.declared(source, build, library))
        includes += public_names.installed_headers(build, library)
    with open(path, "w") as f:
        f.write("#include <stdio.h>\n")
        f.writelines(f'#include "{h}"\n' for h in includes)
        f.write("typedef void (*any_function)(void);\nstatic any_function every[] = {\n")
        f.writelines(f"  (any_function){n},\n" for n in names)
        f.write("};\nint main(void) {\n  size_t i, n = 0;\n"
                "  for (i = 0; i < sizeof every / sizeof every[0]; ++i) n += every[i] != NULL;\n"
                f'  printf("%u public functions linked\\n", (unsigned)n);\n  return n == {len(names)} ? 0 : 1;\n}}\n')
    return len(names)


def runpaths(path):
    out = run(["readelf", "-d", path])
    return re.findall(r"\((?:RUNPATH|RPATH)\)\s+Library r(?:un)?path: \[([^\]]*)\]", out.stdout)


def install(build, source):
    prefix = tempfile.mkdtemp(prefix="orvanta-install-")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Wms)
    server.url = f"http://127.0.0.1:{server.server_address[1]}/wms"
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        out = run(["cmake", "--install", build, "--prefix", prefix])
        check(out.returncode == 0, f"cmake --install: {out.stderr.strip()[-400:]}")
        if out.returncode != 0:
            return
        libdir = os.path.join(prefix, "lib")
        for path in public_names.LIBRARIES.values():
            lib = os.path.join(libdir, os.path.basename(path))
            check(runpaths(lib) == ["$ORIGIN"], f"installed {os.path.basename(lib)} finds its siblings: "
                  f"RUNPATH {runpaths(lib)}")
        env = clean_env(PKG_CONFIG_PATH=os.path.join(libdir, "pkgconfig"))
        work = os.path.join(prefix, "work")
        os.mkdir(work)
        every = os.path.join(work, "every_function.c")
        count = every_function_program(source, build, every)
        programs = {  # name -> (source, compiler, standard, pkg-config modules, arguments)
            "every_function": (every, "cc", "-std=c99", "halvane quorvex ledgra geos", []),
            "consumer": (os.path.join(source, "tests", "products", "consumer.c"), "cc", "-std=c99", "halvane ledgra",
                         []),
            "viewer_client": (os.path.join(source, "tests", "products", "viewer_client.cpp"), "c++", "-std=c++11",
                              "halvane", [server.url, work]),
        }
        for name, (src, compiler, std, modules, args) in programs.items():
            flags = run(["pkg-config", "--cflags", "--libs"] + modules.split(), env=env)
            check(flags.returncode == 0, f"pkg-config {modules}: {flags.stderr.strip()}")
            exe = os.path.join(work, name)
            # A program outside the system's library folders names its own: the RUNPATH of the
            # installed libraries takes the rest.
            cc = run([compiler, std, "-Wall", "-Wextra", "-Werror", src, "-o", exe, f"-Wl,-rpath,{libdir}"]
                     + flags.stdout.split(), env=env)
            check(cc.returncode == 0, f"{name}: {compiler} with pkg-config flags only: {cc.stderr.strip()[-800:]}")
            if cc.returncode == 0:
                ran = run([exe] + args, env=clean_env())
                check(ran.returncode == 0, f"{name} (pkg-config) runs in a clean environment: "
                      f"{ran.stdout.strip()[-800:]} {ran.stderr.strip()[-400:]}")
        print(f"     {count} public functions declared")

        # The release's version is Quorvex's text: its pkg-config file and the CMake package
        # carry it, so that a user's find_package(Orvanta MAJOR.MINOR) finds this install.
        pc = run(["pkg-config", "--modversion", "quorvex"], env=env)
        check(pc.stdout.strip() == QUORVEX_VERSION, f"pkg-config --modversion quorvex: {pc.stdout.strip()}")

        cmake_work = os.path.join(prefix, "cmake-consumer")
        conf = run(["cmake", "-S", os.path.join(source, "tests", "products", "cmake_consumer"), "-B", cmake_work,
                    f"-DCMAKE_PREFIX_PATH={prefix}", f"-DCONSUMER_SOURCE={programs['consumer'][0]}",
                    f"-DVIEWER_CLIENT_SOURCE={programs['viewer_client'][0]}", f"-DEVERY_FUNCTION_SOURCE={every}",
                    f"-DWANT_VERSION={QUORVEX_VERSION.rsplit('.', 1)[0]}", f"-DWANT_QUORVEX={QUORVEX_VERSION}"],
                   env=env)
        built = run(["cmake", "--build", cmake_work], env=env) if conf.returncode == 0 else conf
        check(built.returncode == 0, f"find_package(Orvanta) builds the programs: "
              f"{conf.stderr.strip()[-600:]} {built.stdout.strip()[-600:]}")
        if built.returncode == 0:
            for name, (_, _, _, _, args) in programs.items():
                ran = run([os.path.join(cmake_work, name)] + args, env=clean_env())
                check(ran.returncode == 0, f"{name} (CMake package) runs in a clean environment: "
                      f"{ran.stdout.strip()[-800:]} {ran.stderr.strip()[-400:]}")

        module = os.path.join(libdir, "orvanta", "quorvex")
        sql = (f".load {module}\n"
               "SELECT AsText(Intersection(GeomFromText('POLYGON((0 0, 2 0, 2 2, 0 2, 0 0))'),"
               " GeomFromText('POLYGON((1 1, 3 1, 3 3, 1 3, 1 1))')));\n"
               "SELECT quorvex_version();\n")
        shell = run(["sqlite3", ":memory:"], input=sql, env=clean_env())
        lines = shell.stdout.split()
        check(shell.returncode == 0 and "POLYGON" in shell.stdout and QUORVEX_VERSION in lines,
              f"sqlite3 shell .load: {shell.stdout.strip()} {shell.stderr.strip()}")

        statements, compile_block = readme_example(source)
        check(statements and statements[0].startswith(".load PREFIX/"), f"the README's sqlite3 session: {statements}")
        session = run(["sqlite3", "-bail", os.path.join(work, "my.db")],
                      input="".join(line.replace("PREFIX", prefix) + "\n" for line in statements), env=clean_env())
        check(session.returncode == 0 and "POLYGON" in session.stdout and not session.stderr.strip(),
              f"the README's sqlite3 session runs: {session.stdout.strip()[-300:]} {session.stderr.strip()[-300:]}")
        shutil.copy(programs["consumer"][0], os.path.join(work, "my_program.c"))
        script = compile_block.replace("PREFIX", prefix)
        check("cc " in script, f"the README's compile line: {compile_block!r}")
        built = run(["sh", "-e", "-c", script], cwd=work, env=clean_env())
        ran = run([os.path.join(work, "a.out")], env=clean_env()) if built.returncode == 0 else built
        check(built.returncode == 0 and ran.returncode == 0,
              f"the README's compile line builds a program that runs: {built.stderr.strip()[-400:]} "
              f"{ran.stdout.strip()[-300:]}")
    finally:
        server.shutdown()
        server.server_close()
        shutil.rmtree(prefix, ignore_errors=True)


# ------------------------------------------------------------------------- examples

BUILD_TREE_LOAD = "sqlite> .load build/release/quorvex/quorvex"


def build_tree_sessions(source):
    """(page, statements, expected output) of every session that loads a build tree's module:
    a ```sh block whose first line starts the shell, each input line after a prompt."""
    sessions = []
    for doc in documentation(source):
        with open(doc) as f:
            blocks = re.findall(r"```sh\n(.*?)```", f.read(), re.S)
        for block in blocks:
            lines = block.splitlines()
            if BUILD_TREE_LOAD not in lines:
                continue
            statements = [line[len("sqlite> "):] for line in lines[1:] if line.startswith("sqlite> ")]
            expected = [line for line in lines[1:] if not line.startswith("sqlite> ")]
            sessions.append((os.path.relpath(doc, source), lines[0], statements, expected))
    return sessions


def examples(build, source):
    sessions = build_tree_sessions(source)
    pages = {page for page, _, _, _ in sessions}
    check({"README.md", "docs/quorvex.md"} <= pages, f"sessions on a build tree's module in the README and "
          f"docs/quorvex.md: {sorted(pages)}")
    modules = {m for _, _, statements, _ in sessions for s in statements
               for m in re.findall(r"USING (Virtual\w+)\(", s)}
    wanted = {"VirtualShape", "VirtualDbf", "VirtualText", "VirtualXL", "VirtualNetwork"}
    check(wanted <= modules, f"a session creates a table of each file module and VirtualNetwork: {sorted(modules)}")
    for page, start, statements, expected in sessions:
        what = f"{page}: the session of {statements[1][:60]!r}"
        check(start == "sqlite3", f"{what} starts the shell: {start!r}")
        script = "".join(line.replace("build/release/", os.path.join(build, "")) + "\n" for line in statements)
        shell = run(["sqlite3", "-bail", ":memory:"], input=script, cwd=source)
        got = shell.stdout.splitlines()
        check(shell.returncode == 0 and not shell.stderr.strip() and got == expected,
              f"{what} runs as written: exit {shell.returncode}, {shell.stderr.strip()[-300:]!r}, "
              f"output {got} against {expected}")


def main():
    what, build, source = sys.argv[1], sys.argv[2], sys.argv[3]
    if what == "exports":
        exports(build, source)
    elif what == "examples":
        examples(build, source)
    else:
        install(build, source)
    print(f"{len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
