"""Reads every TIFF writer variant back with independent tools: tiffinfo and tiffdump for
the tags, listgeo for the GeoTIFF keys, PIL and numpy for the pixels, plain text for the
world files."""
import os
import re
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

np, Image = import_or_skip("PIL or numpy", "numpy", "PIL.Image")

PROBE = probe("halvane/tiff", "tiff_probe")


def run(*args):
    return subprocess.run(args, capture_output=True, text=True).stdout


# Sample type of each pixel kind: numpy dtype and bands.
KINDS = {
    "rgb8": ("u1", 3), "rgb8_lossy": ("u1", 3), "gray8": ("u1", 1), "gray8_lossy": ("u1", 1),
    "palette": ("u1", 1), "bilevel": ("u1", 1), "int8": ("i1", 1), "int16": ("i2", 1), "uint16": ("u2", 1),
    "int32": ("i4", 1), "uint32": ("u4", 1), "float32": ("f4", 1), "float64": ("f8", 1),
    "planar8": ("u1", None), "planar16": ("u2", 3),
}


def expected_tags(name, kind):
    comp = {"none": "None", "jpeg": "JPEG", "lzw": "LZW", "deflate": "AdobeDeflate", "lzma": "LZMA",
            "fax4": "CCITT Group 4", "fax3": "CCITT Group 3"}
    scheme = next((v for k, v in comp.items() if name.endswith("_" + k)), "None")
    if name.startswith(("geo_utm", )):
        scheme = "LZW"
    if name.startswith("geo_wgs84"):
        scheme = "AdobeDeflate"
    photometric = {"rgb8": "RGB color", "rgb8_lossy": "RGB color", "planar16": "RGB color",
                   "palette": "palette color (RGB from colormap)", "bilevel": "min-is-white"}.get(kind, "min-is-black")
    if name.startswith("multi4"):
        photometric = "RGB color"
    return scheme, photometric


def read_normalised(path, dtype, width, height, work):
    """Pixels through tiffcp (uncompressed, one strip per plane) and a minimal IFD reader."""
    flat = os.path.join(work, os.path.basename(path) + ".flat.tif")
    subprocess.run(["tiffcp", "-c", "none", "-s", "-r", str(height), path, flat], check=True, capture_output=True)
    return read_direct(flat, dtype, width, height)


def read_direct(path, dtype, width, height):
    """Pixels of an uncompressed or Deflate TIFF, strips or tiles, read with a minimal IFD
    reader and zlib (tiffcp cannot turn 16-bit separate planes into one strip)."""
    data = open(path, "rb").read()
    assert data[:2] == b"II", "little-endian expected"
    (ifd,) = struct.unpack_from("<I", data, 4)
    (count,) = struct.unpack_from("<H", data, ifd)
    tags = {}
    for i in range(count):
        tag, typ, n, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
        size = {3: 2, 4: 4}.get(typ, 1)
        if n * size <= 4:
            raw = struct.pack("<I", value)[: n * size]
        else:
            raw = data[value:value + n * size]
        fmt = {3: "H", 4: "I"}.get(typ)
        tags[tag] = list(struct.unpack("<%d%s" % (n, fmt), raw)) if fmt else raw
    spp = tags.get(277, [1])[0]
    planar = tags.get(284, [1])[0]
    compression = tags.get(259, [1])[0]
    unpack = (lambda b: b) if compression == 1 else zlib.decompress
    planes = spp if planar == 2 else 1
    per_pixel = 1 if planar == 2 else spp
    out = np.zeros((planes, height, width, per_pixel), dtype="<" + dtype)
    if 324 in tags:
        tw, th = tags[322][0], tags[323][0]
        across, down = -(-width // tw), -(-height // th)
        for index, (o, n) in enumerate(zip(tags[324], tags[325])):
            plane, rest = divmod(index, across * down)
            ty, tx = divmod(rest, across)
            tile = np.frombuffer(unpack(data[o:o + n]), dtype="<" + dtype).reshape(th, tw, per_pixel)
            h, w = min(th, height - ty * th), min(tw, width - tx * tw)
            out[plane, ty * th:ty * th + h, tx * tw:tx * tw + w] = tile[:h, :w]
    else:
        rows = tags.get(278, [height])[0]
        per_plane = -(-height // rows)
        for index, (o, n) in enumerate(zip(tags[273], tags[279])):
            plane, strip = divmod(index, per_plane)
            part = np.frombuffer(unpack(data[o:o + n]), dtype="<" + dtype)
            h = min(rows, height - strip * rows)
            out[plane, strip * rows:strip * rows + h] = part[:h * width * per_pixel].reshape(h, width, per_pixel)
    if planar == 2:
        return out[:, :, :, 0].transpose(1, 2, 0)
    return out[0]


def colour_map(path):
    """The 16-bit ColorMap as tiffinfo -c prints it: a list of (r, g, b)."""
    text = run("tiffinfo", "-c", path)
    return [tuple(int(v) for v in m.groups()) for m in re.finditer(r"^\s+\d+:\s+(\d+)\s+(\d+)\s+(\d+)$", text, re.M)]


def pil_pixels(path):
    img = Image.open(path)
    img.load()
    return img


with tempfile.TemporaryDirectory() as work:
    subprocess.run([PROBE, work], check=True)
    manifest = [line.split() for line in open(os.path.join(work, "manifest.txt"))]
    check(len(manifest) >= 31, f"manifest holds {len(manifest)} files")
    for name, w, h, kind, geo, srid, tiled in manifest:
        w, h, geo, srid, tiled = int(w), int(h), int(geo), int(srid), int(tiled)
        path = os.path.join(work, name + ".tif")
        dtype, bands = KINDS[kind]
        raw = np.fromfile(os.path.join(work, name + ".raw"), dtype=dtype)
        info = run("tiffinfo", path)
        dump = run("tiffdump", path)

        # Tags.
        if not name.startswith("mem_"):
            scheme, photometric = expected_tags(name, kind)
            check(f"Compression Scheme: {scheme}\n" in info, f"{name}: compression, want {scheme}")
            check(f"Photometric Interpretation: {photometric}\n" in info, f"{name}: photometric, want {photometric}")
            check("Software: Halvane-2" in info, f"{name}: Software tag")
            if tiled:
                check("Tile Width: 256 Tile Length: 256" in info, f"{name}: tiles of 256")
            else:
                rps = 8 if scheme == "JPEG" else 1
                check(f"Rows/Strip: {rps}\n" in info, f"{name}: RowsPerStrip {rps}")
            separate = kind.startswith("planar")
            check(("separate image planes" in info) == separate, f"{name}: planar configuration")
            if name.startswith("multi"):
                check("ExtraSamples (338) SHORT (3) 1<0>" in dump, f"{name}: one extra sample of value 0")
            if kind == "bilevel":
                check("FillOrder: msb-to-lsb" in info, f"{name}: FillOrder 1")
            if kind == "palette":
                want = [(0, 0, 0)] * 256
                for i, (r, g, b) in enumerate([(255, 0, 0), (0, 255, 0), (0, 0, 255), (255, 255, 255)]):
                    want[i] = (r << 8, g << 8, b << 8)
                check(colour_map(path) == want, f"{name}: ColorMap entries shifted by 8 bits, the rest zero")
        else:
            want_photo = {"mem_rgb": "RGB color", "mem_rgb_geo": "RGB color", "mem_gray": "min-is-black",
                          "mem_gray_geo": "min-is-black", "mem_fax4": "min-is-white"}.get(
                name, "palette color (RGB from colormap)")
            check(f"Photometric Interpretation: {want_photo}\n" in info, f"{name}: photometric, want {want_photo}")
            if name.startswith("mem_palette"):
                values = [v for entry in colour_map(path) for v in entry]
                check(len(values) == 768 and max(values) == 65280 and (61440, 2560, 65280) in colour_map(path),
                      f"{name}: 8-bit colours shifted left by 8 in the ColorMap")
            if name == "mem_fax4":
                check("Compression Scheme: CCITT Group 4" in info and "Tile Width: 96 Tile Length: 64" in info,
                      f"{name}: one CCITT Group 4 tile")

        # Pixels.
        try:
            if kind == "planar16":
                arr = read_direct(path, dtype, w, h)
                check(np.array_equal(arr.reshape(-1), raw), f"{name}: pixels differ")
                continue
            if kind in ("int8", "float64", "planar8"):
                arr = read_normalised(path, dtype, w, h, work)
                got = arr.reshape(-1)
                check(np.array_equal(got, raw), f"{name}: pixels differ after tiffcp")
                continue
            img = pil_pixels(path)
            check(img.size == (w, h), f"{name}: PIL size {img.size}")
            if kind == "bilevel":
                got = np.asarray(img.convert("L"), dtype="u1").reshape(-1)
                check(np.array_equal(got, np.where(raw == 1, 0, 255)), f"{name}: 1-bit pixels (1 is black)")
            elif kind == "palette":
                check(img.mode == "P", f"{name}: PIL mode {img.mode}")
                check(np.array_equal(np.asarray(img).reshape(-1), raw), f"{name}: palette indexes")
            elif name.startswith("mem_palette"):
                check(img.mode == "P", f"{name}: PIL mode {img.mode}, a palette image expected")
                # Colours through the file's own 16-bit map, read as TIFF readers do (top byte).
                cmap = np.array(colour_map(path), dtype=np.uint32) >> 8
                got = cmap[np.asarray(img).reshape(-1)].astype("u1").reshape(-1)
                check(np.array_equal(got, raw), f"{name}: colours")
            elif kind.endswith("_lossy"):
                got = np.asarray(img, dtype="u1").reshape(-1).astype(int)
                diff = np.abs(got - raw.astype(int)).mean()
                check(diff < 12, f"{name}: JPEG mean difference {diff:.2f}")
            else:
                got = np.asarray(img).reshape(-1)
                check(np.array_equal(got.astype(dtype), raw) and got.size == raw.size, f"{name}: pixels differ")
        except Exception as exc:  # noqa: BLE001 - a failed read is a failed check
            check(False, f"{name}: cannot read pixels: {exc}")

        # GeoTIFF keys and world files.
        geo_text = run("listgeo", path)
        if geo in (1, 3) or name.endswith("_geo"):
            projected = srid == 32632
            check(("ProjectedCSTypeGeoKey (Short,1): PCS_WGS84_UTM_zone_32N" in geo_text) == projected,
                  f"{name}: projected key only for the projected system")
            model = "ModelTypeProjected" if projected else "ModelTypeGeographic"
            check(f"GTModelTypeGeoKey (Short,1): {model}" in geo_text, f"{name}: model type {model}")
            check("GTRasterTypeGeoKey (Short,1): RasterPixelIsArea" in geo_text, f"{name}: pixel-is-area raster type")
            if not projected:
                check("GeographicTypeGeoKey (Short,1): GCS_WGS_84" in geo_text, f"{name}: geographic system")
            check("GTCitationGeoKey" in geo_text, f"{name}: citation key")
            tie = re.search(r"ModelTiepointTag \(2,3\):\s+0\s+0\s+0\s+([\d.\-]+)\s+([\d.\-]+)", geo_text)
            want_tie = {32632: (500000.0, 5000000.0), 4326: (10.0, 46.0)}[srid]
            check(tie and (float(tie.group(1)), float(tie.group(2))) == want_tie, f"{name}: tiepoint {want_tie}")
            scale = re.search(r"ModelPixelScaleTag \(1,3\):\s+([\d.]+)\s+([\d.]+)", geo_text)
            want_scale = {32632: 2.5, 4326: 0.001 if not name.startswith("mem_") else 0.001}[srid]
            check(scale and abs(float(scale.group(1)) - want_scale) < 1e-9 and
                  abs(float(scale.group(2)) - want_scale) < 1e-9, f"{name}: pixel scale {want_scale}")
        else:
            check("ProjectedCSTypeGeoKey" not in geo_text and "GTModelTypeGeoKey" not in geo_text,
                  f"{name}: GeoTIFF keys in a plain TIFF")
        tfw = os.path.join(work, name + ".tfw")
        if geo in (2, 3):
            res, minx, maxy = 2.5, 500000.0, 5000000.0
            want = "".join("        " + t + "\n" for t in (
                "%.16f" % res, "0.0", "0.0", "-%.16f" % res, "%.16f" % (minx + res / 2), "%.16f" % (maxy - res / 2)))
            got = open(tfw, encoding="ascii").read() if os.path.exists(tfw) else None
            check(got == want, f"{name}: world file {got!r}")
        else:
            check(not os.path.exists(tfw), f"{name}: unexpected world file")

if failures:
    print(f"{len(failures)} checks failed")
    sys.exit(1)
print("all TIFF output checks passed")
