"""Checks an exported TIFF against the GetMap requests that made it, independently of the viewer:
every request asked for at most MAX pixels a side; the TIFF equals, pixel for pixel, the mosaic
of those answers (decoded by PIL, placed by their boxes in the export's extent, a pixel copied
when its alpha is at least 192, over white); and it equals one request of the whole extent.

usage: check_mosaic.py <tif> <minx> <maxy> <map units per pixel> <GetMap base URL> <layer> <max side>
Prints one line per failed check and exits 1 when any failed.
"""
import io
import sys
import urllib.parse
import urllib.request

import numpy
from PIL import Image


def fetch(base, query):
    with urllib.request.urlopen(base + query, timeout=30) as answer:
        return numpy.asarray(Image.open(io.BytesIO(answer.read())).convert("RGBA"))


def paste(canvas, image, x, y):
    h, w = image.shape[:2]
    H, W = canvas.shape[:2]
    x0, y0, x1, y1 = max(x, 0), max(y, 0), min(x + w, W), min(y + h, H)
    if x0 >= x1 or y0 >= y1:
        return
    part = image[y0 - y:y1 - y, x0 - x:x1 - x]
    keep = part[:, :, 3] >= 192
    target = canvas[y0:y1, x0:x1]
    target[keep] = part[:, :, :3][keep]


def main():
    tif, base, layer, limit = sys.argv[1], sys.argv[5], sys.argv[6], int(sys.argv[7])
    left, top, a = float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
    e = -a
    failures = []
    exported = numpy.asarray(Image.open(tif).convert("RGB"))
    height, width = exported.shape[:2]
    host = base.split("/wms")[0]
    with urllib.request.urlopen("%s/log?layer=%s" % (host, layer), timeout=30) as answer:
        queries = [q for q in answer.read().decode().split("\n") if q]
    if len(queries) < 2:
        failures.append("expected several requests, got %d" % len(queries))
    mosaic = numpy.full((height, width, 3), 255, numpy.uint8)
    for query in queries:
        fields = {k.upper(): v for k, v in urllib.parse.parse_qsl(query)}
        w, h = int(fields["WIDTH"]), int(fields["HEIGHT"])
        if w > limit or h > limit:
            failures.append("a request asked for %dx%d pixels" % (w, h))
        minx, _miny, _maxx, maxy = [float(v) for v in fields["BBOX"].split(",")]
        paste(mosaic, fetch(base, query), round((minx - left) / a), round((top - maxy) / -e))
    if not numpy.array_equal(mosaic, exported):
        failures.append("the TIFF differs from the mosaic in %d pixels" % int((mosaic != exported).any(axis=2).sum()))
    # One request of the whole extent, as a server without a size limit would answer it.
    fields = dict(urllib.parse.parse_qsl(queries[0])) if queries else {}
    if fields:
        keys = {k.upper(): k for k in fields}
        fields[keys["BBOX"]] = "%.6f,%.6f,%.6f,%.6f" % (left, top + e * height, left + a * width, top)
        fields[keys["WIDTH"]], fields[keys["HEIGHT"]] = str(width), str(height)
        whole = numpy.full((height, width, 3), 255, numpy.uint8)
        paste(whole, fetch(base, urllib.parse.urlencode(fields)), 0, 0)
        if not numpy.array_equal(whole, exported):
            failures.append("the TIFF differs from one request of the whole in %d pixels" %
                            int((whole != exported).any(axis=2).sum()))
    for failure in failures:
        print(failure)
    print("mosaic of %d requests checked" % len(queries))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
