"""A loopback GetFeatureInfo server for the identify tests.

GetMap answers a white PNG of WIDTH x HEIGHT. LAYERS=parcels answers a GML FeatureCollection with three features (a name, a polygon, then a note
holding markup with a file: link); LAYERS=slow answers the same after one second;
LAYERS=empty answers a collection without features; LAYERS=left answers the parcels for a
click in the left half of the image and no feature elsewhere; anything else answers 404. The query string of
the last request is kept and returned by /last; /slow returns "R E": how many LAYERS=slow requests
were received and how many of those have ended (answered, or the client was gone). Prints "listening on <port> <pid>" once ready.
"""
import os
import sys
import threading
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from stub_server import GONE, QuietHandler, serve, solid_png  # noqa: E402

LAST = {"query": ""}
LOCK = threading.Lock()
SLOW = {"received": 0, "ended": 0}

PARCELS = (
    '<?xml version="1.0" encoding="UTF-8"?>'
    '<wfs:FeatureCollection xmlns:wfs="http://www.opengis.net/wfs" xmlns:gml="http://www.opengis.net/gml">'
    + "".join(
        '<gml:featureMember><parcel>'
        '<name>%s</name>'
        '<shape><gml:Polygon srsName="EPSG:4326"><gml:outerBoundaryIs><gml:LinearRing>'
        '<gml:coordinates>%d,%d %d,%d %d,%d %d,%d %d,%d</gml:coordinates>'
        '</gml:LinearRing></gml:outerBoundaryIs></gml:Polygon></shape>'
        '<note>&lt;a href="file:///etc/passwd"&gt;see&lt;/a&gt;</note>'
        '</parcel></gml:featureMember>' % (name, x, 0, x + 2, 0, x + 2, 2, x, 2, x, 0)
        for name, x in (("a &amp; b", 0), ("&lt;c&gt;", 4), ("d", 8)))
    + '</wfs:FeatureCollection>')

EMPTY = ('<?xml version="1.0"?><wfs:FeatureCollection xmlns:wfs="http://www.opengis.net/wfs">'
         '</wfs:FeatureCollection>')


class Handler(QuietHandler):
    protocol_version = "HTTP/1.0"

    def do_GET(self):
        url = urllib.parse.urlparse(self.path)
        if url.path == "/last":
            self.answer(200, "text/plain", LAST["query"])
            return
        if url.path == "/slow":
            with LOCK:
                counts = "%d %d" % (SLOW["received"], SLOW["ended"])
            self.answer(200, "text/plain", counts)
            return
        LAST["query"] = url.query
        query = {k.upper(): v for k, v in urllib.parse.parse_qsl(url.query)}
        if query.get("REQUEST", "").lower() == "getmap":
            self.answer(200, "image/png",
                        solid_png(int(query.get("WIDTH", "1")), int(query.get("HEIGHT", "1")), (255, 255, 255, 255)))
            return
        layer = query.get("QUERY_LAYERS", query.get("LAYERS", ""))
        if layer == "slow":
            with LOCK:
                SLOW["received"] += 1
            try:
                time.sleep(1.0)
                self.answer(200, "application/vnd.ogc.gml", PARCELS)
            except GONE:  # the headers found the client gone already
                pass
            finally:
                with LOCK:
                    SLOW["ended"] += 1
        elif layer == "parcels":
            self.answer(200, "application/vnd.ogc.gml", PARCELS)
        elif layer == "left":
            left = int(query.get("X", "0")) < int(query.get("WIDTH", "2")) // 2
            self.answer(200, "application/vnd.ogc.gml", PARCELS if left else EMPTY)
        elif layer == "empty":
            self.answer(200, "application/vnd.ogc.gml", EMPTY)
        else:
            self.answer(404, "text/plain", "no such layer")


if __name__ == "__main__":
    sys.exit(serve(Handler))
