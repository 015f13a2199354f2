"""Writes the seed corpus of fuzz_decoded_ops: the seeds of the decoders' own fuzz targets
(internal BLOB, WKB, EWKB, FGF, GeoPackage binary), each under its target's name, and a few
geometries that the operations find hard: a polygon with holes in every dimension model, a
3D line, a mixed collection, and shapes with empty or short rings and lines (whole by their
counts, but degenerate). Files named found_* are inputs the fuzzer found that once crashed or
leaked; they are kept as they are. Run: /usr/bin/python3 make_corpus.py"""
import os
import shutil
import struct

FUZZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HERE = os.path.join(FUZZ, "decoded_ops", "corpus")
SOURCES = ["blob", "wkb", "ewkb", "fgf", "gpb"]

# Doubles per vertex and class-code offset of each dimension model.
MODELS = {"xy": (2, 0), "xyz": (3, 1000), "xym": (3, 2000), "xyzm": (4, 3000)}


def blob(code, body):
    head = b"\x00\x01" + struct.pack("<i4d", 4326, 0.0, 0.0, 10.0, 10.0) + b"\x7c" + struct.pack("<i", code)
    return head + body + b"\xfe"


def run(points, dims):
    out = struct.pack("<i", len(points))
    for p in points:
        out += struct.pack("<%dd" % dims, *(list(p) + [1.5] * dims)[:dims])
    return out


def polygon(rings, dims):
    return struct.pack("<i", len(rings)) + b"".join(run(r, dims) for r in rings)


def wkb(code, body):
    return b"\x01" + struct.pack("<I", code) + body


SQUARE = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
HOLE = [(2, 2), (3, 2), (3, 3), (2, 2)]
LINE = [(0, 0), (5, 5), (10, 0), (12, 3)]


def extra():
    out = {}
    for name, (dims, add) in MODELS.items():
        out["blob_holed_%s" % name] = blob(3 + add, polygon([SQUARE, HOLE], dims))
        out["blob_line_%s" % name] = blob(2 + add, run(LINE, dims))
        out["wkb_holed_%s" % name] = wkb(3 + add, polygon([SQUARE, HOLE], dims))
        member = b"\x69" + struct.pack("<i", 3 + add) + polygon([SQUARE, HOLE], dims)
        out["blob_multipolygon_%s" % name] = blob(6 + add, struct.pack("<i", 1) + member)
    mixed = (struct.pack("<i", 3) + b"\x69" + struct.pack("<i", 1) + struct.pack("<2d", 1, 1) +
             b"\x69" + struct.pack("<i", 2) + run(LINE, 2) + b"\x69" + struct.pack("<i", 3) + polygon([SQUARE], 2))
    out["blob_collection"] = blob(7, mixed)
    # Whole by their counts but degenerate: an empty hole, a short ring, lines of 0 and 1 vertex.
    out["blob_empty_hole"] = blob(3, polygon([SQUARE, []], 2))
    out["blob_empty_hole_xyz"] = blob(1003, polygon([SQUARE, []], 3))
    out["blob_short_ring"] = blob(3, polygon([SQUARE, [(1, 1), (2, 2), (1, 1)]], 2))
    out["blob_empty_exterior"] = blob(3, polygon([[]], 2))
    out["blob_line_of_one"] = blob(2, run([(1, 1)], 2))
    out["blob_line_of_none"] = blob(2, run([], 2))
    out["wkb_empty_hole"] = wkb(3, polygon([SQUARE, []], 2))
    out["wkb_line_of_none_zm"] = wkb(3002, run([], 4))
    return out


def main():
    os.makedirs(HERE, exist_ok=True)
    for name in os.listdir(HERE):
        if not name.startswith("found_"):
            os.remove(os.path.join(HERE, name))
    for source in SOURCES:
        folder = os.path.join(FUZZ, source, "corpus")
        for name in sorted(os.listdir(folder)):
            shutil.copyfile(os.path.join(folder, name), os.path.join(HERE, "%s_%s" % (source, name)))
    for name, data in extra().items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
