"""The demo's own small WMS over world.json.gz: draws the countries and the coastlines at any scale
and answers GetFeatureInfo on the countries with their attributes and their GML geometry. It speaks
GetMap and GetFeatureInfo of WMS 1.1.1 and 1.3.0 in EPSG:4326, CRS:84 and EPSG:3857 (900913); the
demo's MapProxy asks it for everything else (reprojection, tiling, capabilities).
"""
import gzip
import io
import json
import math
import zlib
from urllib.parse import parse_qsl
from xml.sax.saxutils import escape

import numpy
from PIL import Image, ImageDraw

R = 6378137.0
MAX_LAT = 85.0511287798
MAX_PIXELS = 4096
LAYERS = ("countries", "coastlines")
GEOGRAPHIC = ("EPSG:4326", "CRS:84")
MERCATOR = ("EPSG:3857", "EPSG:900913")
# Pastel fills; a country's colour is chosen by its name, so neighbours differ most of the time.
FILLS = [(246, 226, 179), (203, 225, 176), (244, 199, 195), (199, 214, 236), (232, 207, 232),
         (250, 240, 170), (210, 236, 226), (236, 214, 190)]
BORDER = (110, 96, 86, 255)
COAST = (30, 90, 170, 255)


class WmsError(Exception):
    def __init__(self, code, text):
        super().__init__(text)
        self.code = code
        self.text = text


def mercator(lonlat):
    x = numpy.radians(lonlat[:, 0]) * R
    lat = numpy.radians(numpy.clip(lonlat[:, 1], -MAX_LAT, MAX_LAT))
    y = numpy.log(numpy.tan(math.pi / 4 + lat / 2)) * R
    return numpy.column_stack((x, y))


def to_lonlat(crs, x, y):
    if crs in MERCATOR:
        return math.degrees(x / R), math.degrees(2 * math.atan(math.exp(y / R)) - math.pi / 2)
    return x, y


class Ring:
    __slots__ = ("points", "bbox")

    def __init__(self, points):
        self.points = numpy.asarray(points, dtype=numpy.float64)
        self.bbox = (self.points[:, 0].min(), self.points[:, 1].min(), self.points[:, 0].max(),
                     self.points[:, 1].max())


class Country:
    def __init__(self, record):
        self.name = record["name"]
        self.iso_n3 = record["iso_n3"]
        self.area_km2 = record["area_km2"]
        self.polygons = [[Ring(r) for r in polygon] for polygon in record["polygons"]]
        boxes = [p[0].bbox for p in self.polygons]
        self.bbox = (min(b[0] for b in boxes), min(b[1] for b in boxes), max(b[2] for b in boxes),
                     max(b[3] for b in boxes))
        self.fill = FILLS[zlib.crc32(self.name.encode("utf-8")) % len(FILLS)] + (255,)


def inside(ring, x, y):
    # even-odd crossing test of one ring
    p = ring.points
    x0, y0, x1, y1 = p[:-1, 0], p[:-1, 1], p[1:, 0], p[1:, 1]
    crosses = (y0 > y) != (y1 > y)
    with numpy.errstate(divide="ignore", invalid="ignore"):
        at = x0 + (y - y0) * (x1 - x0) / (y1 - y0)
    return bool(numpy.count_nonzero(crosses & (x < at)) % 2)


def clip(points, box):
    # Sutherland-Hodgman against an axis-aligned box: keeps pixel coordinates small at deep zoom.
    minx, miny, maxx, maxy = box
    for axis, limit, keep_below in ((0, minx, False), (0, maxx, True), (1, miny, False), (1, maxy, True)):
        if not points:
            break
        out = []
        prev = points[-1]
        for cur in points:
            cur_in = cur[axis] <= limit if keep_below else cur[axis] >= limit
            prev_in = prev[axis] <= limit if keep_below else prev[axis] >= limit
            if cur_in != prev_in:
                t = (limit - prev[axis]) / (cur[axis] - prev[axis])
                out.append((prev[0] + t * (cur[0] - prev[0]), prev[1] + t * (cur[1] - prev[1])))
            if cur_in:
                out.append(cur)
            prev = cur
        points = out
    return points


class World:
    def __init__(self, path):
        with gzip.open(path, "rt", encoding="utf-8") as f:
            data = json.load(f)
        self.source = data["source"]
        # largest first, so an enclave drawn later sits in the hole of the country around it
        self.countries = sorted((Country(c) for c in data["countries"]), key=lambda c: -c.area_km2)
        self.coastlines = [Ring(r) for r in data["coastlines"]]

    # ---- requests ----

    def handle(self, query):
        params = {k.upper(): v for k, v in parse_qsl(query, keep_blank_values=True)}
        request = params.get("REQUEST", "").lower()
        if request == "getmap":
            return "image/png", self.get_map(params)
        if request == "getfeatureinfo":
            return "application/vnd.ogc.gml; charset=utf-8", self.feature_info(params)
        raise WmsError("OperationNotSupported", "this server answers GetMap and GetFeatureInfo only")

    def view(self, params):
        version = params.get("VERSION", "1.1.1")
        crs = params.get("CRS" if version >= "1.3" else "SRS", params.get("SRS", params.get("CRS", ""))).upper()
        if crs not in GEOGRAPHIC + MERCATOR:
            raise WmsError("InvalidSRS" if version < "1.3" else "InvalidCRS", "unsupported reference system %r" % crs)
        try:
            box = [float(v) for v in params.get("BBOX", "").split(",")]
            width, height = int(params.get("WIDTH", "")), int(params.get("HEIGHT", ""))
        except ValueError:
            raise WmsError("MissingParameterValue", "BBOX, WIDTH and HEIGHT must be numbers") from None
        if len(box) != 4 or not all(math.isfinite(v) for v in box):
            raise WmsError("InvalidParameterValue", "BBOX needs four numbers")
        if version >= "1.3" and crs == "EPSG:4326":
            box = [box[1], box[0], box[3], box[2]]
        if not (box[0] < box[2] and box[1] < box[3]):
            raise WmsError("InvalidParameterValue", "empty BBOX")
        if not (0 < width <= MAX_PIXELS and 0 < height <= MAX_PIXELS):
            raise WmsError("InvalidParameterValue", "WIDTH and HEIGHT must lie in 1..%d" % MAX_PIXELS)
        layers = [name for name in params.get("LAYERS", "").split(",") if name]
        for name in layers:
            if name not in LAYERS:
                raise WmsError("LayerNotDefined", "no layer %r" % name)
        return version, crs, box, width, height, layers

    def lonlat_box(self, crs, box):
        west, south = to_lonlat(crs, box[0], box[1])
        east, north = to_lonlat(crs, box[2], box[3])
        return west, south, east, north

    def get_map(self, params):
        _version, crs, box, width, height, layers = self.view(params)
        transparent = params.get("TRANSPARENT", "").upper() == "TRUE"
        image = Image.new("RGBA", (width, height), (0, 0, 0, 0) if transparent else (255, 255, 255, 255))
        draw = ImageDraw.Draw(image)
        sx = width / (box[2] - box[0])
        sy = height / (box[3] - box[1])
        margin = (-width, -height, 2 * width, 2 * height)
        west, south, east, north = self.lonlat_box(crs, box)
        metres_per_pixel = (1 if crs in MERCATOR else R * math.pi / 180) / sx
        line = 1 if metres_per_pixel > 2000 else 2

        def pixels(ring, shift):
            points = ring.points if shift == 0 else ring.points + (shift, 0.0)
            if crs in MERCATOR:
                points = mercator(points)
            px = (points[:, 0] - box[0]) * sx
            py = (box[3] - points[:, 1]) * sy
            xy = list(zip(px.tolist(), py.tolist()))
            if px.min() < margin[0] or py.min() < margin[1] or px.max() > margin[2] or py.max() > margin[3]:
                xy = clip(xy, margin)
            return xy

        def visible(bbox, shift):
            return not (bbox[2] + shift < west or bbox[0] + shift > east or bbox[3] < south or bbox[1] > north)

        shifts = (0.0, -360.0, 360.0)
        if "countries" in layers:
            for country in self.countries:
                for shift in shifts:
                    if not visible(country.bbox, shift):
                        continue
                    for polygon in country.polygons:
                        if not visible(polygon[0].bbox, shift):
                            continue
                        outer = pixels(polygon[0], shift)
                        if len(outer) < 3:
                            continue
                        draw.polygon(outer, fill=country.fill)
                        for hole in polygon[1:]:
                            xy = pixels(hole, shift)
                            if len(xy) >= 3:
                                draw.polygon(xy, fill=(0, 0, 0, 0) if transparent else (255, 255, 255, 255))
                        for ring in polygon:
                            xy = pixels(ring, shift)
                            if len(xy) >= 2:
                                draw.line(xy + xy[:1], fill=BORDER, width=1)
        if "coastlines" in layers:
            for ring in self.coastlines:
                for shift in shifts:
                    if visible(ring.bbox, shift):
                        xy = pixels(ring, shift)
                        if len(xy) >= 2:
                            draw.line(xy + xy[:1], fill=COAST, width=line)
        out = io.BytesIO()
        image.save(out, format="PNG")
        return out.getvalue()

    def countries_at(self, lon, lat):
        found = []
        for country in sorted(self.countries, key=lambda c: c.area_km2):
            for shift in (0.0, 360.0, -360.0):
                x = lon + shift
                b = country.bbox
                if not (b[0] <= x <= b[2] and b[1] <= lat <= b[3]):
                    continue
                if any(inside(p[0], x, lat) and not any(inside(h, x, lat) for h in p[1:])
                       for p in country.polygons if p[0].bbox[0] <= x <= p[0].bbox[2]):
                    found.append(country)
                    break
        return found

    def feature_info(self, params):
        version, crs, box, width, height, _layers = self.view(params)
        queried = [n for n in params.get("QUERY_LAYERS", "").split(",") if n]
        try:
            i = int(params.get("I" if version >= "1.3" else "X", params.get("X", params.get("I", ""))))
            j = int(params.get("J" if version >= "1.3" else "Y", params.get("Y", params.get("J", ""))))
        except ValueError:
            raise WmsError("InvalidPoint", "the pixel of the query is missing") from None
        if not (0 <= i < width and 0 <= j < height):
            raise WmsError("InvalidPoint", "the pixel lies outside the map")
        x = box[0] + (i + 0.5) * (box[2] - box[0]) / width
        y = box[3] - (j + 0.5) * (box[3] - box[1]) / height
        lon, lat = to_lonlat(crs, x, y)
        try:
            count = max(1, int(params.get("FEATURE_COUNT", "1")))
        except ValueError:
            count = 1
        found = self.countries_at(lon, lat)[:count] if "countries" in queried else []
        srs = "EPSG:3857" if crs in MERCATOR else "EPSG:4326"
        parts = ['<?xml version="1.0" encoding="UTF-8"?>\n'
                 '<wfs:FeatureCollection xmlns:wfs="http://www.opengis.net/wfs" xmlns:gml="http://www.opengis.net/gml">']
        for country in found:
            parts.append("<gml:featureMember><country>")
            parts.append("<name>%s</name><iso_n3>%s</iso_n3><area_km2>%d</area_km2>"
                         % (escape(country.name), escape(country.iso_n3), country.area_km2))
            parts.append('<geometry><gml:MultiPolygon srsName="%s">' % srs)
            for polygon in country.polygons:
                parts.append("<gml:polygonMember><gml:Polygon>")
                for k, ring in enumerate(polygon):
                    points = mercator(ring.points) if crs in MERCATOR else ring.points
                    digits = 2 if crs in MERCATOR else 4
                    text = " ".join("%.*f,%.*f" % (digits, px, digits, py) for px, py in points.tolist())
                    tag = "outerBoundaryIs" if k == 0 else "innerBoundaryIs"
                    parts.append("<gml:%s><gml:LinearRing><gml:coordinates>%s</gml:coordinates>"
                                 "</gml:LinearRing></gml:%s>" % (tag, text, tag))
                parts.append("</gml:Polygon></gml:polygonMember>")
            parts.append("</gml:MultiPolygon></geometry></country></gml:featureMember>")
        parts.append("</wfs:FeatureCollection>\n")
        return "".join(parts).encode("utf-8")


def exception_report(error):
    return ('<?xml version="1.0" encoding="UTF-8"?>\n<ServiceExceptionReport version="1.1.1">'
            '<ServiceException code="%s">%s</ServiceException></ServiceExceptionReport>\n'
            % (escape(error.code), escape(error.text))).encode("utf-8")


def make_app(path):
    world = World(path)

    def app(environ, start_response):
        try:
            mime, body = world.handle(environ.get("QUERY_STRING", ""))
            status = "200 OK"
        except WmsError as error:
            mime, body, status = "application/vnd.ogc.se_xml", exception_report(error), "200 OK"
        start_response(status, [("Content-Type", mime), ("Content-Length", str(len(body)))])
        return [body]

    return app
