"""Writes the seed corpus of fuzz_metadata: table name, 0x00, column name, 0x00, frame BLOB."""
import os
import struct

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)


def polygon(x0, y0, x1, y1):
    ring = [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]
    return (struct.pack("<BBi4dB", 0, 1, 0, x0, y0, x1, y1, 0x7C) + struct.pack("<iii", 3, 1, 5) +
            b"".join(struct.pack("<2d", *p) for p in ring) + b"\xFE")


empty = struct.pack("<BBi4dB", 0, 1, 0, 0, 0, 0, 0, 0x7C) + struct.pack("<ii", 7, 0) + b"\xFE"
seeds = {
    "table_frame": b"roads\0geom\0" + polygon(0.1, 0.1, 0.9, 0.9),
    "view_frame": b"roads_view\0GEOM\0" + polygon(-1, -1, 2, 2),
    "attached_name": b"DB=main.roads\0geom\0" + polygon(0, 0, 1e300, 1e300),
    "empty_frame": b"ROADS\0geom\0" + empty,
    "quoted_name": b"ro\"ads'\0ge\"om\0" + polygon(0, 0, 1, 1)[:30],
}
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
