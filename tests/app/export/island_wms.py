"""A loopback GetMap server of one island in a transparent sea, for the export checks.

GetMap paints every pixel whose centre falls inside the map box 1100..1300 x 2100..2200 with the
layer's land colour, opaque, and leaves every other pixel fully transparent (alpha 0): LAYERS=island
is green (30, 140, 60), grey_island grey (90, 90, 90), black_island black; slow_island is the
green island answered after five seconds (a client that gives up earlier is no fault); /slow_done
says how many of those answers were sent in full, /slow_asked?run=R how many of those requests
came with RUN=R in their query (a client's own mark of one attempt). Any other
layer answers 404. Prints "listening on <port> <pid>" once ready; ends on SIGTERM.
"""
import os
import sys
import threading
import time
import urllib.parse

import numpy

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from stub_server import QuietHandler, rgba_png, serve  # noqa: E402

LAND = {"island": (30, 140, 60), "grey_island": (90, 90, 90), "black_island": (0, 0, 0),
        "slow_island": (30, 140, 60)}
ISLAND = (1100.0, 2100.0, 1300.0, 2200.0)


def island_png(colour, minx, miny, maxx, maxy, width, height):
    xs = minx + (numpy.arange(width) + 0.5) * (maxx - minx) / width
    ys = maxy - (numpy.arange(height) + 0.5) * (maxy - miny) / height
    inside = ((xs >= ISLAND[0]) & (xs <= ISLAND[2]))[None, :] & ((ys >= ISLAND[1]) & (ys <= ISLAND[3]))[:, None]
    pixels = numpy.zeros((height, width, 4), numpy.uint8)
    pixels[inside] = colour + (255,)
    return rgba_png(pixels)


class Handler(QuietHandler):
    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path
        if path in ("/slow_done", "/slow_asked"):
            marks = dict(urllib.parse.parse_qsl(urllib.parse.urlsplit(self.path).query))
            with LOCK:
                count = SLOW_DONE[0] if path == "/slow_done" else SLOW_ASKED.get(marks.get("run", ""), 0)
            self.answer(200, "text/plain", str(count))
            return
        query = self.query()
        colour = LAND.get(query.get("LAYERS", ""))
        if colour is None:
            self.send_error(404)
            return
        if query.get("LAYERS") == "slow_island":
            with LOCK:
                run = query.get("RUN", "")
                SLOW_ASKED[run] = SLOW_ASKED.get(run, 0) + 1
            time.sleep(5)
        minx, miny, maxx, maxy = [float(v) for v in query["BBOX"].split(",")]
        body = island_png(colour, minx, miny, maxx, maxy, int(query["WIDTH"]), int(query["HEIGHT"]))
        if not self.answer(200, "image/png", body):
            return
        if query.get("LAYERS") == "slow_island":
            with LOCK:
                SLOW_DONE[0] += 1


# Answers of slow_island sent in full so far ("/slow_done"), and its requests received by their
# RUN mark ("/slow_asked"); the handlers run on threads of their own.
LOCK = threading.Lock()
SLOW_DONE = [0]
SLOW_ASKED = {}

sys.exit(serve(Handler))
