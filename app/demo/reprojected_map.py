"""Answers the demo's GetMap requests that MapProxy would answer by warping pictures itself.

MapProxy warps an image between reference systems with a mesh whose accuracy it judges at the
centre of each cell only; over a whole-world box that centre (the equator) is right while the rest
is not, so a tall EPSG:4326 box came back as a Mercator picture squeezed into it. Here a request
whose reference system is not one that every asked layer is drawn in (a tile cache's grid, or a
vector source's own systems) is fetched from MapProxy in the systems they share (EPSG:3857) and
warped pixel by pixel: every pixel of the answer takes the average of the source pixels under its
footprint (weighted by their opacity), so that a feature smaller than a pixel still shows. Pixels
whose centre lies outside the source's coverage (beyond the Mercator latitudes) stay transparent, or take the
background colour when the request is opaque.
"""
import io
import math
from urllib.parse import parse_qsl, urlencode

import numpy
import pyproj
from PIL import Image

SOURCE_CRS = "EPSG:3857"
MERCATOR = ("EPSG:3857", "EPSG:900913")
GEOGRAPHIC = ("EPSG:4326", "CRS:84")
R = 6378137.0
MAX_LAT = 85.0511287798066
# The largest source picture asked for (MapProxy refuses beyond 4000 x 4000).
MAX_SOURCE_PIXELS = 2048 * 2048
# The reference systems of MapProxy's built-in grids.
GRID_CRS = {"GLOBAL_MERCATOR": MERCATOR, "GLOBAL_WEBMERCATOR": MERCATOR, "GLOBAL_GEODETIC": GEOGRAPHIC}
PYPROJ_NAMES = {"CRS:84": "OGC:CRS84"}
FORMATS = {"image/png": "PNG", "image/jpeg": "JPEG", "image/gif": "GIF"}


def same_family(names):
    # EPSG:3857 and EPSG:900913 draw alike; so do EPSG:4326 and CRS:84 (axis order aside).
    out = set()
    for name in names:
        for family in (MERCATOR, GEOGRAPHIC):
            if name in family:
                out.update(family)
        out.add(name)
    return out


def native_systems(config):
    """For each layer of a MapProxy configuration, the reference systems its sources draw in
    (None: any, as MapProxy's debug source draws in every one)."""
    caches = config.get("caches", {})
    sources = config.get("sources", {})

    def of_source(name):
        if name in caches:
            grids = caches[name].get("grids", [])
            found = set()
            for grid in grids:
                found.update(GRID_CRS.get(grid, ()))
            return same_family(found)
        source = sources.get(name, {})
        if source.get("type") == "wms":
            return same_family(source.get("supported_srs", []))
        return None

    native = {}
    for layer in config.get("layers", []):
        systems = None
        for source in layer.get("sources", []):
            found = of_source(source)
            if found is None:
                continue
            systems = found if systems is None else systems & found
        native[layer["name"]] = systems
    return native


class Reprojector:
    def __init__(self, config):
        self.native = native_systems(config)
        self.crs_cache = {}

    def _crs(self, name):
        if name not in self.crs_cache:
            self.crs_cache[name] = pyproj.CRS.from_user_input(PYPROJ_NAMES.get(name, name))
        return self.crs_cache[name]

    def wants(self, params):
        """True when this request must be warped here rather than by MapProxy."""
        if params.get("REQUEST", "").lower() != "getmap":
            return False
        crs = request_crs(params)
        layers = [n for n in params.get("LAYERS", "").split(",") if n]
        if not layers or any(n not in self.native for n in layers):
            return False  # MapProxy names the unknown layer in its own error
        systems = [self.native[n] for n in layers if self.native[n] is not None]
        if all(crs in s for s in systems):
            return False
        return all(SOURCE_CRS in s for s in systems)

    def answer(self, params, fetch):
        """The warped image as (mime type, bytes), or None when the request cannot be read (MapProxy
        answers it then, with its own exception). `fetch(query)` asks MapProxy and gives
        (mime type, bytes)."""
        crs = request_crs(params)
        mime = params.get("FORMAT", "image/png").split(";")[0].strip().lower()
        try:
            target = self._crs(crs)
            box = [float(v) for v in params.get("BBOX", "").split(",")]
            width, height = int(params.get("WIDTH", "")), int(params.get("HEIGHT", ""))
        except (ValueError, pyproj.exceptions.CRSError):
            return None
        if (len(box) != 4 or not all(math.isfinite(v) for v in box) or mime not in FORMATS
                or not (0 < width <= 4096 and 0 < height <= 4096)):
            return None
        if params.get("VERSION", "1.1.1") >= "1.3" and target.axis_info[0].direction in ("north", "south"):
            box = [box[1], box[0], box[3], box[2]]
        if not (box[0] < box[2] and box[1] < box[3]):
            return None
        dx, dy = (box[2] - box[0]) / width, (box[3] - box[1]) / height
        # pixel centres, and the corners between them
        cx, cy, _, valid = self._mercator(target, box[0] + (numpy.arange(width) + 0.5) * dx,
                                          box[3] - (numpy.arange(height) + 0.5) * dy)
        kx, ky, finite, _ = self._mercator(target, box[0] + numpy.arange(width + 1) * dx,
                                           box[3] - numpy.arange(height + 1) * dy)
        pixels = numpy.zeros((height, width, 4), dtype=numpy.uint8)
        if not valid.any():
            return mime, encode(pixels, params, mime)
        # Each pixel's footprint in Mercator metres: the box around its four corners.
        corners_x = (kx[:-1, :-1], kx[:-1, 1:], kx[1:, :-1], kx[1:, 1:])
        corners_y = (ky[:-1, :-1], ky[:-1, 1:], ky[1:, :-1], ky[1:, 1:])
        fx0, fx1 = numpy.minimum.reduce(corners_x), numpy.maximum.reduce(corners_x)
        fy0, fy1 = numpy.minimum.reduce(corners_y), numpy.maximum.reduce(corners_y)
        whole = finite[:-1, :-1] & finite[:-1, 1:] & finite[1:, :-1] & finite[1:, 1:]
        # across the 180th meridian, or where the corners cannot be placed: the centre alone
        spot = ~whole | (fx1 - fx0 > math.pi * R)
        fx0, fx1 = numpy.where(spot, cx, fx0), numpy.where(spot, cx, fx1)
        fy0, fy1 = numpy.where(spot, cy, fy0), numpy.where(spot, cy, fy1)
        source = self._source(params, fx0[valid], fx1[valid], fy0[valid], fy1[valid], fetch)
        if source is None:
            return None
        image, (sx0, sy0, sx1, sy1) = source
        rows, cols = image.shape[0], image.shape[1]
        sx, sy = (sx1 - sx0) / cols, (sy1 - sy0) / rows
        c0 = numpy.clip(numpy.floor((fx0 - sx0) / sx), 0, cols - 1).astype(numpy.int64)
        c1 = numpy.clip(numpy.ceil((fx1 - sx0) / sx), 1, cols).astype(numpy.int64)
        r0 = numpy.clip(numpy.floor((sy1 - fy1) / sy), 0, rows - 1).astype(numpy.int64)
        r1 = numpy.clip(numpy.ceil((sy1 - fy0) / sy), 1, rows).astype(numpy.int64)
        c1, r1 = numpy.maximum(c1, c0 + 1), numpy.maximum(r1, r0 + 1)
        # the average of the source pixels in the footprint, weighted by their opacity
        alpha = image[..., 3].astype(numpy.int64)
        area = ((c1 - c0) * (r1 - r0)).astype(numpy.float64)
        weight = footprint_sums(alpha, r0, r1, c0, c1)
        out_alpha = weight / area
        for channel in range(3):
            total = footprint_sums(image[..., channel].astype(numpy.int64) * alpha, r0, r1, c0, c1)
            with numpy.errstate(invalid="ignore", divide="ignore"):
                value = numpy.where(weight > 0, total / numpy.maximum(weight, 1), 0)
            pixels[..., channel] = numpy.clip(numpy.rint(value), 0, 255).astype(numpy.uint8)
        pixels[..., 3] = numpy.clip(numpy.rint(out_alpha), 0, 255).astype(numpy.uint8)
        pixels[~valid] = 0
        return mime, encode(pixels, params, mime)

    def _mercator(self, target, xs, ys):
        # Points of the grid xs x ys in Mercator metres, latitudes held to the Mercator limit:
        # (x, y, finite, inside the limit).
        gx, gy = numpy.meshgrid(xs, ys)
        to_lonlat = pyproj.Transformer.from_crs(target, self._crs("EPSG:4326"), always_xy=True)
        with numpy.errstate(invalid="ignore"):
            lon, lat = to_lonlat.transform(gx, gy)
        finite = numpy.isfinite(lon) & numpy.isfinite(lat)
        inside = finite & (numpy.abs(lat) <= MAX_LAT)
        lon = numpy.where(finite, lon, 0.0)
        lon = numpy.where(lon > 180.0, lon - 360.0, numpy.where(lon < -180.0, lon + 360.0, lon))
        lat = numpy.clip(numpy.where(finite, lat, 0.0), -MAX_LAT, MAX_LAT)
        return (numpy.radians(lon) * R, numpy.log(numpy.tan(math.pi / 4 + numpy.radians(lat) / 2)) * R, finite,
                inside)

    def _source(self, params, fx0, fx1, fy0, fy1, fetch):
        # MapProxy's EPSG:3857 picture of every footprint, with source pixels half the finest
        # footprint side: what MapProxy's resampling smears and what a footprint takes beyond its
        # edge stay within half a pixel of the answer.
        x0, x1, y0, y1 = float(fx0.min()), float(fx1.max()), float(fy0.min()), float(fy1.max())
        sides = numpy.concatenate((fx1 - fx0, fy1 - fy0))
        sides = sides[sides > 0]
        step = float(sides.min()) / 2 if sides.size else max(x1 - x0, y1 - y0, 1.0)
        # a source pixel of margin on every side
        x0, x1, y0, y1 = x0 - step, x1 + step, y0 - step, y1 + step
        sw = max(1, int(math.ceil((x1 - x0) / step)))
        sh = max(1, int(math.ceil((y1 - y0) / step)))
        if sw * sh > MAX_SOURCE_PIXELS:
            shrink = math.sqrt(MAX_SOURCE_PIXELS / (sw * sh))
            sw, sh = max(1, int(sw * shrink)), max(1, int(sh * shrink))
        query = {"SERVICE": "WMS", "REQUEST": "GetMap", "VERSION": "1.1.1", "SRS": SOURCE_CRS,
                 "LAYERS": params.get("LAYERS", ""), "STYLES": params.get("STYLES", ""),
                 "BBOX": "%r,%r,%r,%r" % (x0, y0, x1, y1), "WIDTH": sw, "HEIGHT": sh,
                 "FORMAT": "image/png", "TRANSPARENT": "TRUE"}
        mime, data = fetch(urlencode(query))
        if not mime.startswith("image/"):
            return None
        image = numpy.asarray(Image.open(io.BytesIO(data)).convert("RGBA"))
        return image, (x0, y0, x1, y1)


def footprint_sums(values, r0, r1, c0, c1):
    # Sums of values[r0:r1, c0:c1] for every pixel at once, from the table of running sums.
    table = numpy.zeros((values.shape[0] + 1, values.shape[1] + 1), dtype=numpy.int64)
    table[1:, 1:] = values.cumsum(axis=0).cumsum(axis=1)
    return (table[r1, c1] - table[r0, c1] - table[r1, c0] + table[r0, c0]).astype(numpy.float64)


def request_crs(params):
    version = params.get("VERSION", "1.1.1")
    key = "CRS" if version >= "1.3" else "SRS"
    return params.get(key, params.get("SRS", params.get("CRS", ""))).upper()


def background(params):
    text = params.get("BGCOLOR", "0xFFFFFF")
    try:
        value = int(text[2:] if text.lower().startswith("0x") else text, 16)
    except ValueError:
        value = 0xFFFFFF
    return ((value >> 16) & 255, (value >> 8) & 255, value & 255)


def encode(pixels, params, mime):
    image = Image.fromarray(pixels, "RGBA")
    transparent = params.get("TRANSPARENT", "").upper() == "TRUE"
    if not transparent or mime == "image/jpeg":
        flat = Image.new("RGBA", image.size, background(params) + (255,))
        flat.alpha_composite(image)
        image = flat.convert("RGB")
    out = io.BytesIO()
    if mime == "image/gif" and transparent:
        # GIF keeps one transparent index: the transparent pixels take the last one.
        alpha = numpy.asarray(image.getchannel("A"))
        colours = image.convert("RGB").quantize(colors=255)
        palette = (colours.getpalette() or [])[:255 * 3]
        palette += [0] * (255 * 3 - len(palette)) + [0, 0, 0]
        indexes = numpy.asarray(colours).copy()
        indexes[alpha < 128] = 255
        paletted = Image.fromarray(indexes, "P")
        paletted.putpalette(palette)
        paletted.save(out, format="GIF", transparency=255)
    else:
        image.save(out, format=FORMATS[mime])
    return out.getvalue()


def query_params(environ):
    return {k.upper(): v for k, v in parse_qsl(environ.get("QUERY_STRING", ""), keep_blank_values=True)}
