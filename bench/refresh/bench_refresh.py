"""Map refresh benchmark: the refresh machinery alone and the real map view (on a private X
display) against curl + PIL doing the same work on the same images, in the same run.

Cases: views of 800x600, 1600x1200 and 3200x2400 pixels, drawn whole (one GetMap) or as viewer
tiles of 256 px, against a static server of pre-rendered answers and the demo WMS
(app/demo/serve_demo.py, a threaded MapProxy; its relief layer), both started here on loopback.
Rows, each stating its work on both sides (the table's last column):
  machinery cold  the grid and the worker's passes downloading and decoding every image, against
                  curl --parallel --parallel-max 4 (the connection limit our worker keeps per
                  host) and PIL decoding the very URLs the machinery asks for;
  view cold       a fresh viewer process adding the layer to an empty cache until its map is on
                  the screen, against a fresh interpreter running curl, PIL decoding and composing
                  the view-sized picture (white, each image pasted at the pixel the view put it);
  view zoomed     the view at the layer's extent refreshed zoomed in twice, every image of both
                  views decoded in the cache, so that every image is composed anew and put on the
                  screen, against the on-screen peer in C (screen_peer.c): the same images,
                  decoded before its clock, composed into the view-sized picture of the display's
                  BGRX pixels (an opaque image copied, one with alpha blended), which one
                  XPutImage uploads into a window of the view's size on the same display, and one
                  pixel read back, as our driver reads one back to wait for the server;
  view warm       the same view again (our view leaves the tiles it shows in place), against the
                  on-screen peer in C as above;
and, printed apart as "reference" rows ("for reference only") because the peer does other work:
machinery warm (our cache holds decoded images; the peer decodes files), view warm and zoomed
against the earlier on-screen peer in Python (PIL composing, repacking the picture to BGRX in
Python, and one XPutImage through ctypes), and against PIL composing alone (nothing on the
screen).
Every round runs each side once in a process of its own, so that no figure depends on what ran
before it; the side that goes first alternates from round to round (ours first in the even
rounds); each row prints medians and the median of the rounds' ratios. The view must have drawn
every image; its final picture is checked against the one PIL composes from the peer's files at
the pixels the view placed them (white under them, alpha 128 and above present, as our decoders
read it), and against what each on-screen peer's window shows after its last round (read back
whole, untimed): every pixel must be equal.

usage: /usr/bin/python3 bench_refresh.py <build folder>
(REFRESH_BENCH_SERVERS=static or =mapproxy limits the run to one server; REFRESH_BENCH_CASES, a
comma-separated list of WIDTHxHEIGHT:KIND:CACHE such as 3200x2400:tiles:warm, to those cases.)
"""
import http.server
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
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
sys.path.insert(0, os.path.join(SOURCE, "tests", "app"))
from loopback_servers import HOST, Program, Threaded  # noqa: E402
# The view runs on a private display with openbox, as the window tests run it.
from with_xvfb import start_window_manager, start_xvfb, stop_process, stop_xvfb  # noqa: E402


def start_mapproxy(work):
    # The demo WMS as `make run` serves it; its private folder goes below work.
    return Program("demo WMS", ["/usr/bin/python3", os.path.join(SOURCE, "app", "demo", "serve_demo.py"), "0"],
                   announce=r"^listening on (\d+)$", env=dict(os.environ, TMPDIR=work)).start()


# What the on-screen peers of the warm and zoomed views do.
ON_SCREEN = ("compose the decoded images into the view-sized picture, one XPutImage of it into a window of the "
             "view's size on the same display, one pixel read back")
ON_SCREEN_C = "in C: " + ON_SCREEN
ON_SCREEN_PY = "in Python (PIL, a BGRX repack, ctypes): " + ON_SCREEN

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
# (a PIL that has already decoded a large image decodes the next ones twice as fast). Its work:
#   fetch    curl --parallel (4 connections) and PIL decoding to RGBA (the machinery's work);
#   decode   PIL decoding of the files fetched before (for reference: the machinery's warm run
#            finds decoded images in its cache);
#   cold     curl, decoding, then composing the view-sized picture (white, every image pasted at
#            its pixel, opaque ones as a plain copy): what the view does from nothing;
#   compose  the images decoded before the clock (opacity known), composed as above: what the
#            view does with the decoded images of its cache;
#   screen   compose, then the picture put on the screen (Screen below): its window made and
#            shown before the clock.
PEER = r"""
import json, subprocess, sys, time
from PIL import Image
config, mode, places, width, height, shown_out, files = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), \
    int(sys.argv[5]), sys.argv[6], sys.argv[7:]
shown_out = None if shown_out == "-" else shown_out
places = json.load(open(places)) if places != "-" else None
def curl():
    subprocess.run(["curl", "-sS", "--no-progress-meter", "--parallel", "--parallel-max", "4", "-K", config],
                   check=True)
def decode():
    images = []
    for path in files:
        image = Image.open(path).convert("RGBA")
        opaque = image.getextrema()[3][0] == 255
        images.append(image.convert("RGB") if opaque else image)
    return images
# A window of the view's size on the display, mapped and exposed before the clock; show()
# uploads a picture with one XPutImage (libX11 through ctypes) and reads one pixel back, which
# returns once the server has taken the picture, as the view's driver waits for its own.
class Screen:
    def __init__(self, width, height):
        import ctypes
        self.c = c = ctypes
        x = self.x = c.CDLL("libX11.so.6")
        p, ul, i = c.c_void_p, c.c_ulong, c.c_int
        for name, res, args in [("XOpenDisplay", p, [c.c_char_p]), ("XDefaultScreen", i, [p]),
                                ("XRootWindow", ul, [p, i]), ("XDefaultVisual", p, [p, i]),
                                ("XDefaultDepth", i, [p, i]), ("XBlackPixel", ul, [p, i]),
                                ("XCreateSimpleWindow", ul, [p, ul, i, i, c.c_uint, c.c_uint, c.c_uint, ul, ul]),
                                ("XSelectInput", i, [p, ul, c.c_long]), ("XMapWindow", i, [p, ul]),
                                ("XNextEvent", i, [p, p]), ("XSync", i, [p, i]), ("XCreateGC", p, [p, ul, ul, p]),
                                ("XCreateImage", p, [p, p, c.c_uint, i, i, c.c_char_p, c.c_uint, c.c_uint, i, i]),
                                ("XPutImage", i, [p, ul, p, p, i, i, i, i, c.c_uint, c.c_uint]),
                                ("XGetImage", p, [p, ul, i, i, c.c_uint, c.c_uint, ul, i]), ("XFree", i, [p])]:
            getattr(x, name).restype = res
            getattr(x, name).argtypes = args
        self.width, self.height = width, height
        self.d = x.XOpenDisplay(None)
        if not self.d:
            raise SystemExit("no display")
        screen = x.XDefaultScreen(self.d)
        self.visual, self.depth = x.XDefaultVisual(self.d, screen), x.XDefaultDepth(self.d, screen)
        self.w = x.XCreateSimpleWindow(self.d, x.XRootWindow(self.d, screen), 0, 0, width, height, 0, 0,
                                       x.XBlackPixel(self.d, screen))
        x.XSelectInput(self.d, self.w, 1 << 15)  # ExposureMask
        x.XMapWindow(self.d, self.w)
        event = c.create_string_buffer(192)
        while True:  # until the window is on the screen: its first Expose
            x.XNextEvent(self.d, event)
            if int.from_bytes(event.raw[:4], "little") == 12:
                break
        self.gc = x.XCreateGC(self.d, self.w, 0, None)
        x.XSync(self.d, 0)

    def show(self, picture):
        data = picture.tobytes("raw", "BGRX")  # the 24-bit TrueColor visual's 32-bit pixels
        image = self.x.XCreateImage(self.d, self.visual, self.depth, 2, 0, data, self.width, self.height, 32, 0)
        self.x.XPutImage(self.d, self.w, self.gc, image, 0, 0, 0, 0, self.width, self.height)
        self.read(1, 1)
        self.c.cast(image, self.c.POINTER(self.c.c_void_p))[2] = None  # data is Python's, not Xlib's
        self.x.XFree(image)

    # The window's top-left width x height pixels as RGB bytes (a round trip).
    def read(self, width, height):
        image = self.x.XGetImage(self.d, self.w, 0, 0, width, height, (1 << 64) - 1, 2)
        if not image:
            raise SystemExit("XGetImage failed")
        fields = self.c.cast(image, self.c.POINTER(self.c.c_int))
        data = self.c.cast(image, self.c.POINTER(self.c.c_void_p))[2]
        stride, bits = fields[11], fields[12]
        raw = self.c.string_at(data, stride * height)
        self.x.XFree(data)
        self.x.XFree(image)
        if bits != 32:
            raise SystemExit("the display's pixels are %d bits" % bits)
        return Image.frombuffer("RGB", (width, height), raw, "raw", "BGRX", stride, 1).tobytes()

    def save(self, path):
        with open(path, "wb") as f:
            f.write(b"P6\n%d %d\n255\n" % (self.width, self.height))
            f.write(self.read(self.width, self.height))
def compose(images):
    canvas = Image.new("RGB", (width, height), (255, 255, 255))
    for (x, y), image in zip(places, images):
        canvas.paste(image, (x, y), image if image.mode == "RGBA" else None)
    return canvas
if mode == "screen":
    screen = Screen(width, height)
    images = decode()
    start = time.perf_counter()
    screen.show(compose(images))
    elapsed = time.perf_counter() - start
    if shown_out:
        screen.save(shown_out)
    print(elapsed * 1000.0)
    sys.exit(0)
if mode == "compose":
    images = decode()
    start = time.perf_counter()
    compose(images)
else:
    start = time.perf_counter()
    if mode != "decode":
        curl()
    images = decode()
    if mode == "cold":
        compose(images)
print((time.perf_counter() - start) * 1000.0)
"""


def peer_round(urls, folder, mode, layout=None, width=0, height=0, display=None, shown_out=None):
    """One run of the peer (see PEER) over the files of `urls` in `folder`, in a fresh interpreter;
    "screen" shows its picture on `display` and, given `shown_out`, writes what the window then
    shows there (binary PPM, untimed)."""
    files = [os.path.join(folder, "%d.img" % i) for i in range(len(urls))]
    config = os.path.join(folder, "curl.cfg")
    with open(config, "w") as f:
        for url, path in zip(urls, files):
            f.write('url = "%s"\noutput = "%s"\n' % (url, path))
    places = "-"
    if layout is not None:
        places = os.path.join(folder, "places.json")
        with open(places, "w") as f:
            json.dump([[x, y] for x, y, _ in layout], f)
    env = dict(os.environ, no_proxy="127.0.0.1")
    if display is not None:
        env["DISPLAY"] = display
    run = subprocess.run(["/usr/bin/python3", "-c", PEER, config, mode, places, str(width), str(height),
                          shown_out or "-"] + files, check=True, capture_output=True, text=True, env=env)
    return float(run.stdout.split()[-1])


def decoded_images(layout, folder):
    """The view's images in `folder` decoded once by PIL into RGBA files for the C peer (a 4-byte
    little-endian width and height, then the pixels), and the list of their places it reads."""
    places = os.path.join(folder, "places.txt")
    with open(places, "w") as listing:
        for i, (x, y, _) in enumerate(layout):
            raw = os.path.join(folder, "%d.rgba" % i)
            with closing(Image.open(os.path.join(folder, "%d.img" % i))) as image:
                rgba = image.convert("RGBA")
            with open(raw, "wb") as f:
                f.write(rgba.size[0].to_bytes(4, "little") + rgba.size[1].to_bytes(4, "little"))
                f.write(rgba.tobytes())
            listing.write("%d %d %s\n" % (x, y, raw))
    return places


def c_peer_round(peer, places, width, height, display, shown_out=None):
    """One run of the on-screen peer in C, in a process of its own; its milliseconds."""
    run = subprocess.run([peer, str(width), str(height), places, shown_out or "-"], check=True,
                         capture_output=True, text=True, env=dict(os.environ, DISPLAY=display))
    return float(run.stdout.split()[-1])


def in_turn(ours_first, ours, peer):
    """(ours(), peer()), run in the order asked."""
    if ours_first:
        mine = ours()
        return mine, peer()
    theirs = peer()
    return ours(), theirs


def view_layout(driver, env, base, width, height, kind, zoomed=False):
    """The view's requests (of the view zoomed in twice): (x, y, url) of each, in drawing order."""
    words = driver_run(driver, env, "layout", base, "relief", width, height, kind, *(["zoomed"] if zoomed else []))
    return [(int(words[i]), int(words[i + 1]), words[i + 2]) for i in range(0, len(words), 3)]


def same_pixels(a, b):
    """Pixels where two binary PPM pictures differ (all of them when their sizes differ)."""
    with closing(Image.open(a)) as first, closing(Image.open(b)) as second:
        first, second = first.convert("RGB"), second.convert("RGB")
        if first.size != second.size:
            return max(first.size[0] * first.size[1], second.size[0] * second.size[1])
        x, y = first.tobytes(), second.tobytes()
    return sum(1 for i in range(0, len(x), 3) if x[i:i + 3] != y[i:i + 3]) if x != y else 0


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
    screen_peer = os.path.join(build, "bench", "refresh", "refresh_screen_peer")
    if not os.path.exists(driver) or not os.path.exists(screen_peer) or \
            any(shutil.which(p) is None for p in ("curl", "Xvfb", "openbox")):
        print("refresh benchmark not run: needs %s, %s, curl, Xvfb and openbox" % (driver, screen_peer))
        return 0
    work = tempfile.mkdtemp(prefix="orvanta-bench-refresh-")
    xvfb, display = start_xvfb("3600x3000x24")
    manager = None
    env = dict(os.environ, DISPLAY=display, no_proxy="127.0.0.1", NO_PROXY="127.0.0.1", NO_AT_BRIDGE="1",
               HOME=work, ASAN_OPTIONS="detect_leaks=0")
    mapproxy = static = None
    try:
        manager = start_window_manager(display)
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
        # Each row: what both sides do, our time, the peer's, the median of the rounds' ratios.
        # Same-work rows go to the summary; rows whose peer does other work are printed apart,
        # "for reference".
        print("%-9s %-10s %-5s %-10s %9s %9s %7s  %s" % ("server", "view", "kind", "row", "ours", "peer", "ratio",
                                                         "work (ours | peer)"))
        summary, reference = [], []
        only = os.environ.get("REFRESH_BENCH_SERVERS")
        cases = os.environ.get("REFRESH_BENCH_CASES")
        wanted = set(cases.split(",")) if cases else None
        work_of = {
            "machinery cold": ("grid, worker passes: download and decode every image",
                               "curl --parallel 4, PIL decode to RGBA", True),
            "machinery warm": ("grid, worker passes: decoded images found in the image cache",
                               "PIL decode of the files fetched before", False),
            "view cold": ("fresh process, empty cache: add the layer, download, decode, compose, on screen",
                          "fresh process: curl, PIL decode, compose the view-sized picture", True),
            "view warm": ("the same view again, decoded images cached: tiles shown already stay in place, on screen",
                          ON_SCREEN_C, True),
            "view zoomed": ("zoomed-in view, decoded images cached: compose every image, on screen", ON_SCREEN_C,
                            True),
            "view warm PIL+X": ("the same view again, decoded images cached: tiles shown already stay in place, "
                                "on screen", ON_SCREEN_PY, False),
            "view zoomed PIL+X": ("zoomed-in view, decoded images cached: compose every image, on screen",
                                  ON_SCREEN_PY, False),
            "view warm PIL": ("the same view again, decoded images cached: tiles shown already stay in place, on screen",
                              "compose the decoded images into the view-sized picture, nothing on screen", False),
            "view zoomed PIL": ("zoomed-in view, decoded images cached: compose every image, on screen",
                                "compose the same decoded images into the view-sized picture, nothing on screen",
                                False),
        }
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
                        # The peer's files, downloaded once (the cold rounds fetch them again).
                        peer_round(urls, folder, "fetch")
                        peer_round(view_urls, view_folder, "fetch")
                        places = decoded_images(layout, view_folder) if cache != "cold" else None
                        # Rounds interleaved, each side a fresh process every round: the worker
                        # alone, the real view, then the peer of each; the ratio of each round,
                        # and the median of the rounds' ratios. The last round's view leaves its
                        # picture for the pixel check.
                        picture = os.path.join(work, "view.ppm")
                        shown = os.path.join(work, "peer-screen.ppm")
                        shown_c = os.path.join(work, "peer-screen-c.ppm")
                        rows = {}
                        for rep in range(REPS):
                            # Ours first in the even rounds, the peers first in the odd ones.
                            ours_first = rep % 2 == 0
                            last = rep == REPS - 1
                            if cache != "zoomed":
                                def machinery():
                                    return float(driver_run(driver, env, "machinery", base, "relief", width, height,
                                                            kind, cache, 1)[0])

                                def machinery_peer():
                                    return peer_round(urls, folder, "fetch" if cache == "cold" else "decode")
                                ours, theirs = in_turn(ours_first, machinery, machinery_peer)
                                rows.setdefault("machinery " + cache, []).append((ours, theirs))
                            extra = [picture] if last else []

                            def view_run():
                                return float(driver_run(driver, env, "view", base, "relief", width, height, kind,
                                                        cache, 1, *extra)[0])

                            def view_peers():
                                if cache == "cold":
                                    return {"view cold": peer_round(view_urls, view_folder, "cold", layout, width,
                                                                    height)}
                                # The on-screen peers, on the same display; their last rounds leave
                                # what their windows show for the pixel check.
                                return {
                                    "view " + cache: c_peer_round(screen_peer, places, width, height, display,
                                                                  shown_c if last else None),
                                    "view %s PIL+X" % cache: peer_round(view_urls, view_folder, "screen", layout, width,
                                                                        height, display, shown if last else None),
                                    "view %s PIL" % cache: peer_round(view_urls, view_folder, "compose", layout, width,
                                                                      height),
                                }
                            view, theirs_views = in_turn(ours_first, view_run, view_peers)
                            for row, theirs_view in theirs_views.items():
                                rows.setdefault(row, []).append((view, theirs_view))
                        differing = compare_picture(picture, layout, view_folder, width, height)
                        if differing:
                            raise RuntimeError("%s %dx%d %s %s: the view's picture differs from PIL's in %d pixels"
                                               % (server, width, height, kind, cache, differing))
                        if cache != "cold":
                            for peer_name, peer_shown in (("in C", shown_c), ("in Python", shown)):
                                differing = same_pixels(picture, peer_shown)
                                if differing:
                                    raise RuntimeError("%s %dx%d %s %s: the on-screen peer's window (%s) differs from "
                                                       "the view's picture in %d pixels"
                                                       % (server, width, height, kind, cache, peer_name, differing))
                        for row, rounds in rows.items():
                            ours = median([r[0] for r in rounds])
                            theirs = median([r[1] for r in rounds])
                            ratio = median([r[0] / r[1] for r in rounds])
                            what, peer_work, same = work_of[row]
                            print("%-9s %-10s %-5s %-10s %7.1fms %7.1fms %6.2fx  %s | %s%s" % (
                                server, "%dx%d" % (width, height), kind, row[len("view "):] if row.startswith("view")
                                else row.split()[1], ours, theirs, ratio, what,
                                peer_work, "" if same else "  (for reference)"), flush=True)
                            peer_name = {ON_SCREEN_C: "C compose + XPutImage",
                                         ON_SCREEN_PY: "PIL + XPutImage (Python)"}.get(peer_work, "PIL")
                            line = "%.2f refresh %s %s %dx%d %s | %.1f ms %s | %s %.1f ms %s" % (
                                ratio, row, server, width, height, kind, ours, what, peer_name, theirs, peer_work)
                            (summary if same else reference).append(line)
        print()
        # Rows whose peer does other work: for reference, never in the summary.
        for line in reference:
            print("reference " + line)
        print()
        for line in summary:
            print("ours/peer " + line)
        return 0
    finally:
        for server in (static, mapproxy):
            if server is not None:
                server.stop()
        if manager is not None:
            stop_process(manager)
        stop_xvfb(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
