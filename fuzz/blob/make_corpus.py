"""Writes the seed corpus of fuzz_blob: small internal geometry BLOBs of every class,
plain and compressed, in both byte orders. Run: /usr/bin/python3 make_corpus.py"""
import os
import struct

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def blob(code, body, order="<", srid=4326, mbr=(0.0, 0.0, 10.0, 10.0)):
    flag = b"\x01" if order == "<" else b"\x00"
    head = b"\x00" + flag + struct.pack(order + "i4d", srid, *mbr) + b"\x7c" + struct.pack(order + "i", code)
    return head + body + b"\xfe"


def line(order, pts, fmt="dd"):
    out = struct.pack(order + "i", len(pts))
    for p in pts:
        out += struct.pack(order + fmt, *p)
    return out


def compressed_line(order, pts):
    # XY: first and last in full, the others as float differences.
    out = struct.pack(order + "i", len(pts))
    for i, p in enumerate(pts):
        if i == 0 or i == len(pts) - 1:
            out += struct.pack(order + "dd", *p)
        else:
            q = pts[i - 1]
            out += struct.pack(order + "ff", p[0] - q[0], p[1] - q[1])
    return out


def main():
    os.makedirs(HERE, exist_ok=True)
    square = [(0, 0), (10, 0), (10, 10), (0, 10), (0, 0)]
    hole = [(2, 2), (3, 2), (3, 3), (2, 2)]
    seeds = {}
    for order, tag in (("<", "le"), (">", "be")):
        seeds["point_" + tag] = blob(1, struct.pack(order + "dd", 1, 2), order)
        seeds["point_zm_" + tag] = blob(3001, struct.pack(order + "4d", 1, 2, 3, 4), order)
        seeds["line_" + tag] = blob(2, line(order, square), order)
        seeds["line_z_" + tag] = blob(1002, line(order, [(0, 0, 1), (1, 1, 2)], "ddd"), order)
        seeds["polygon_" + tag] = blob(3, struct.pack(order + "i", 2) + line(order, square) + line(order, hole), order)
        seeds["cline_" + tag] = blob(1000002, compressed_line(order, square), order)
        seeds["cpolygon_" + tag] = blob(1000003, struct.pack(order + "i", 1) + compressed_line(order, square), order)
        members = (struct.pack(order + "i", 3)
                   + b"\x69" + struct.pack(order + "i", 1) + struct.pack(order + "dd", 5, 5)
                   + b"\x69" + struct.pack(order + "i", 2) + line(order, square[:3])
                   + b"\x69" + struct.pack(order + "i", 1000003) + struct.pack(order + "i", 1)
                   + compressed_line(order, square))
        seeds["collection_" + tag] = blob(7, members, order)
    seeds["multipoint_xym"] = blob(2004, struct.pack("<i", 2) + b"\x69" + struct.pack("<i3d", 2001, 1, 2, 3)
                                   + b"\x69" + struct.pack("<i3d", 2001, 4, 5, 6))
    # Coordinates whose fixed-point text is long (the WKT writers format what decodes).
    seeds["point_huge"] = blob(1, struct.pack("<dd", 1e300, -1.7976931348623157e308))
    for name, data in seeds.items():
        with open(os.path.join(HERE, name + ".bin"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
