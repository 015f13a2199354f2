"""Map refresh benchmark: the refresh machinery alone and the real map view (on a private X
display) against curl + PIL fetching and decoding the same GetMap URLs, in the same run.

Cases: views of 800x600, 1600x1200 and 3200x2400 pixels, drawn whole (one GetMap) or as viewer
tiles of 256 px; cold (empty image cache; the peer downloads), warm (every image in the cache;
the peer decodes the files it downloaded) and zoomed (warm, but the view, at the layer's extent,
is refreshed zoomed in twice, so that every image is drawn anew; the machinery has no such row); against a static server of pre-rendered answers and
the demo WMS (app/demo/serve_demo.py, a threaded MapProxy; its relief layer), both started here
on loopback. The peer runs curl
with --parallel --parallel-max 4, the connection limit our worker keeps per host, on the very
URLs the side it is compared with asks for (the machinery's grid and the view's, which lays its
tiles from the layer's own box, differ). Every round runs each side once in a process of its own
(the machinery, the view, then the peer of each), so that no figure depends on what ran before
it; each row prints medians and the median of the rounds' ratios. The view is timed until its
map is on the screen, and must have drawn every image; its final picture is checked against the
one PIL composes from the peer's files at the pixels the view placed them (white under them,
alpha 128 and above present, as our decoders read it): every pixel must be equal.

usage: /usr/bin/python3 bench_refresh.py <build folder>
(REFRESH_BENCH_SERVERS=static or =mapproxy limits the run to one server; REFRESH_BENCH_CASES, a
comma-separated list of WIDTHxHEIGHT:KIND:CACHE such as 3200x2400:tiles:warm, to those cases.)
"""
import http.server
import io
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request
from contextlib import closing

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
SIZES = [(800, 600), (1600, 1200), (3200, 2400)]
KINDS = ["whole", "tiles"]
REPS = 7

try:
    from PIL import Image
    from mapproxy import wsgiapp  # noqa: F401 - the demo WMS runs on it
except ImportError as missing:
    print("refresh benchmark not run: %s" % missing)
    sys.exit(0)

sys.path.insert(0, os.path.join(SOURCE, "tests"))
from loopback_servers import HOST, Program, Threaded  # noqa: E402


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "3600x3000x24", "-nolisten",
                               "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 20
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


def start_mapproxy(work):
    # The demo WMS as `make run` serves it; its private folder goes below work.
    return Program("demo WMS", ["/usr/bin/python3", os.path.join(SOURCE, "app", "demo", "serve_demo.py"), "0"],
                   announce=r"^listening on (\d+)$", env=dict(os.environ, TMPDIR=work)).start()


STATIC = {}


class StaticHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Headers and body go out in separate writes: without this, Nagle's algorithm and the
    # client's delayed acknowledgement hold every answer of a kept-open connection for 40 ms.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def do_GET(self):
        answer = STATIC.get(self.path)
        if answer is None:
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        kind, body = answer
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def driver_run(driver, env, *args, timeout=600):
    run = subprocess.run([driver] + [str(a) for a in args], env=env, capture_output=True, text=True,
                         timeout=timeout)
    if run.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(map(str, args[:1])), run.stderr[-400:]))
    return run.stdout.split()


def median(values):
    ordered = sorted(values)
    n = len(ordered)
    return ordered[n // 2] if n % 2 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2.0


# The peer, timed inside a process of its own so that every round starts it in the same state
# (a PIL that has already decoded a large image decodes the next ones twice as fast).
PEER = r"""
import subprocess, sys, time
from PIL import Image
config, warm, files = sys.argv[1], sys.argv[2] == "warm", sys.argv[3:]
start = time.perf_counter()
if not warm:
    subprocess.run(["curl", "-sS", "--no-progress-meter", "--parallel", "--parallel-max", "4", "-K", config],
                   check=True)
for path in files:
    Image.open(path).convert("RGBA").tobytes()
print((time.perf_counter() - start) * 1000.0)
"""


def peer_round(urls, folder, warm):
    """curl --parallel (4 connections) then PIL decoding to RGBA; warm decodes the saved files only."""
    files = [os.path.join(folder, "%d.img" % i) for i in range(len(urls))]
    config = os.path.join(folder, "curl.cfg")
    with open(config, "w") as f:
        for url, path in zip(urls, files):
            f.write('url = "%s"\noutput = "%s"\n' % (url, path))
    run = subprocess.run(["/usr/bin/python3", "-c", PEER, config, "warm" if warm else "cold"] + files, check=True,
                         capture_output=True, text=True, env=dict(os.environ, no_proxy="127.0.0.1"))
    return float(run.stdout.split()[-1])


def view_layout(driver, env, base, width, height, kind, zoomed=False):
    """The view's requests (of the view zoomed in twice): (x, y, url) of each, in drawing order."""
    words = driver_run(driver, env, "layout", base, "relief", width, height, kind, *(["zoomed"] if zoomed else []))
    return [(int(words[i]), int(words[i + 1]), words[i + 2]) for i in range(0, len(words), 3)]


def compare_picture(picture, layout, folder, width, height):
    """Pixels where the view's picture differs from the one PIL composes from the same files."""
    canvas = Image.new("RGB", (width, height), (255, 255, 255))
    for i, (x, y, _) in enumerate(layout):
        with closing(Image.open(os.path.join(folder, "%d.img" % i))) as tile:
            rgba = tile.convert("RGBA")
        present = rgba.getchannel("A").point(lambda a: 255 if a >= 128 else 0)
        canvas.paste(rgba.convert("RGB"), (x, y), present)
    with closing(Image.open(picture)) as ours:
        ours = ours.convert("RGB")
    if ours.size != canvas.size:
        return width * height
    a, b = ours.tobytes(), canvas.tobytes()
    return sum(1 for i in range(0, len(a), 3) if a[i:i + 3] != b[i:i + 3]) if a != b else 0


def main():
    build = os.path.abspath(sys.argv[1])
    driver = os.path.join(build, "bench", "refresh", "refresh_driver")
    if not os.path.exists(driver) or shutil.which("curl") is None or shutil.which("Xvfb") is None:
        print("refresh benchmark not run: needs %s, curl and Xvfb" % driver)
        return 0
    work = tempfile.mkdtemp(prefix="orvanta-bench-refresh-")
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1", NO_AT_BRIDGE="1",
               HOME=work, ASAN_OPTIONS="detect_leaks=0")
    mapproxy = static = None
    try:
        mapproxy = start_mapproxy(work)
        static_server = http.server.ThreadingHTTPServer((HOST, 0), StaticHandler)
        static_server.daemon_threads = True
        static = Threaded("static server", static_server).start()
        bases = {"static": static.url("/pallisto?"), "mapproxy": mapproxy.url("/pallisto?")}
        # The static server answers exactly what MapProxy answers to the same requests, those of
        # the machinery and those of the view.
        for width, height in SIZES:
            for kind in KINDS:
                urls = driver_run(driver, env, "urls", bases["static"], "relief", width, height, kind)
                urls += [u for _, _, u in view_layout(driver, env, bases["static"], width, height, kind)]
                urls += [u for _, _, u in view_layout(driver, env, bases["static"], width, height, kind, True)]
                for url in urls:
                    path = url[url.index("/pallisto"):]
                    with urllib.request.urlopen(bases["mapproxy"].rstrip("?").replace("/pallisto", "") + path) as r:
                        STATIC[path] = (r.headers.get("Content-Type"), r.read())
        print("%-9s %-10s %-5s %-6s %9s %9s %9s %9s %7s %7s %10s %s" % (
            "server", "view", "kind", "cache", "worker", "view", "peer(w)", "peer(v)", "w/peer", "v/peer", "view/tile",
            "pixels"))
        summary = []
        only = os.environ.get("REFRESH_BENCH_SERVERS")
        cases = os.environ.get("REFRESH_BENCH_CASES")
        wanted = set(cases.split(",")) if cases else None
        for server, base in bases.items():
            if only and server not in only.split(","):
                continue
            for width, height in SIZES:
                for kind in KINDS:
                    urls = driver_run(driver, env, "urls", base, "relief", width, height, kind)
                    folder = os.path.join(work, "peer-%s-%d-%s" % (server, width, kind))
                    os.makedirs(folder, exist_ok=True)
                    for cache in ("cold", "warm", "zoomed"):
                        if wanted is not None and "%dx%d:%s:%s" % (width, height, kind, cache) not in wanted:
                            continue
                        layout = view_layout(driver, env, base, width, height, kind, cache == "zoomed")
                        view_urls = [u for _, _, u in layout]
                        view_folder = folder + "-view-" + cache
                        os.makedirs(view_folder, exist_ok=True)
                        if cache != "cold":
                            # The peer's files, downloaded once.
                            peer_round(urls, folder, False)
                            peer_round(view_urls, view_folder, False)
                        # Rounds interleaved, each side a fresh process every round: the worker
                        # alone, the real view, then the peer of each; the ratio of each round,
                        # and the median of the rounds' ratios. The last round's view leaves its
                        # picture for the pixel check.
                        picture = os.path.join(work, "view.ppm")
                        rounds = []
                        for rep in range(REPS):
                            ours = theirs = float("nan")
                            if cache != "zoomed":
                                ours = float(driver_run(driver, env, "machinery", base, "relief", width, height, kind,
                                                        cache, 1)[0])
                            extra = [picture] if rep == REPS - 1 else []
                            view = float(driver_run(driver, env, "view", base, "relief", width, height, kind, cache,
                                                    1, *extra)[0])
                            if cache != "zoomed":
                                theirs = peer_round(urls, folder, cache == "warm")
                            theirs_view = peer_round(view_urls, view_folder, cache != "cold")
                            rounds.append((ours, view, theirs, theirs_view))
                        if cache == "cold":
                            peer_round(view_urls, view_folder, False)  # the files the picture is made of
                        differing = compare_picture(picture, layout, view_folder, width, height)
                        if differing:
                            raise RuntimeError("%s %dx%d %s %s: the view's picture differs from PIL's in %d pixels"
                                               % (server, width, height, kind, cache, differing))
                        ours = median([r[0] for r in rounds])
                        view = median([r[1] for r in rounds])
                        theirs = median([r[2] for r in rounds])
                        theirs_view = median([r[3] for r in rounds])
                        w_ratio = median([r[0] / r[2] for r in rounds])
                        v_ratio = median([r[1] / r[3] for r in rounds])
                        ms = lambda v: "%7.1fms" % v if v == v else "%9s" % "-"  # noqa: E731 - NaN: no such row
                        times = lambda v: "%6.2fx" % v if v == v else "%7s" % "-"  # noqa: E731
                        print("%-9s %-10s %-5s %-6s %s %s %s %s %s %s %8.2fms %s" % (
                            server, "%dx%d" % (width, height), kind, cache, ms(ours), ms(view), ms(theirs),
                            ms(theirs_view), times(w_ratio), times(v_ratio), view / len(view_urls), "same"), flush=True)
                        summary.append("ours/peer %.2f refresh view %s %dx%d %s %s | %.1f ms | curl+PIL %.1f ms" % (
                            v_ratio, server, width, height, kind, cache, view, theirs_view))
        print()
        for line in summary:
            print(line)
        return 0
    finally:
        for server in (static, mapproxy):
            if server is not None:
                server.stop()
        xvfb.send_signal(signal.SIGTERM)
        try:
            xvfb.wait(timeout=10)
        except subprocess.TimeoutExpired:
            xvfb.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
