"""Reads the tile blob pairs and statistics blobs that coverage_probe writes with independent
tools: the byte layout by hand, CRC-32 with zlib.crc32, DEFLATE with zlib, LZMA2 with Python's
lzma, PNG, JPEG and WebP payloads with PIL, CCITT Group 4 payloads with tiffinfo and PIL; the
statistics against numpy."""
import io
import lzma
import os
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

np, Image = import_or_skip("PIL or numpy", "numpy", "PIL.Image")

PROBE = probe("halvane/coverage", "coverage_probe")

# kind -> (numpy dtype, bands, bits for sub-byte samples, pixel type)
KINDS = {
    "mono": ("u1", 1, 1, "mono"), "pal1": ("u1", 1, 1, "pal"), "pal2": ("u1", 1, 2, "pal"),
    "pal4": ("u1", 1, 4, "pal"), "pal8": ("u1", 1, 0, "pal"), "gray2": ("u1", 1, 2, "gray"),
    "gray4": ("u1", 1, 4, "gray"), "gray8": ("u1", 1, 0, "gray"), "rgb8": ("u1", 3, 0, "rgb"),
    "rgb16": ("u2", 3, 0, "rgb"), "multi8": ("u1", 4, 0, "multi"), "multi16": ("u2", 2, 0, "multi"),
    "int8": ("i1", 1, 0, "grid"), "uint8": ("u1", 1, 0, "grid"), "int16": ("i2", 1, 0, "grid"),
    "uint16": ("u2", 1, 0, "grid"), "int32": ("i4", 1, 0, "grid"), "uint32": ("u4", 1, 0, "grid"),
    "float": ("f4", 1, 0, "grid"), "double": ("f8", 1, 0, "grid"),
}
# Grey levels of 2- and 4-bit samples in 8-bit images (the ninth 4-bit level is 137).
GRAY_RAMP = {2: [0, 86, 170, 255],
             4: [0, 17, 34, 51, 68, 85, 102, 119, 137, 154, 171, 188, 205, 222, 239, 255]}
COMPRESSION = {"NONE": 0x21, "DEFLATE": 0x22, "LZMA": 0x23, "PNG": 0x25, "JPEG": 0x26, "LOSSY_WEBP": 0x27,
               "LOSSLESS_WEBP": 0x28, "CCITTFAX4": 0x30}


def parse_odd(blob):
    """Header fields, pixel payload and mask runs of an odd tile blob; asserts its frame."""
    assert blob[0] == 0x00 and blob[1] == 0xFA, "odd blob marker"
    order = "<" if blob[2] == 1 else ">"
    assert blob[2] in (0, 1)
    comp, sample, pixel, bands = blob[3], blob[4], blob[5], blob[6]
    width, height, stride, rows = struct.unpack_from(order + "HHHH", blob, 7)
    raw_len, n, mask_raw, m = struct.unpack_from(order + "IIII", blob, 15)
    assert blob[31] == 0xC8 and blob[32 + n] == 0xC9 and blob[33 + n] == 0xB6 and blob[34 + n + m] == 0xB7
    (crc,) = struct.unpack_from(order + "I", blob, 35 + n + m)
    assert crc == zlib.crc32(blob[:35 + n + m]), "odd CRC-32"
    assert blob[39 + n + m] == 0xF0
    return dict(order=order, comp=comp, sample=sample, pixel=pixel, bands=bands, width=width, height=height,
                stride=stride, rows=rows, raw_len=raw_len, data=blob[32:32 + n], mask_raw=mask_raw,
                runs=blob[34 + n:34 + n + m], crc=crc)


def parse_even(blob, odd):
    assert blob[0] == 0x00 and blob[1] == 0xDB
    order = "<" if blob[2] == 1 else ">"
    assert tuple(blob[3:7]) == (odd["comp"], odd["sample"], odd["pixel"], odd["bands"])
    width, height, rows = struct.unpack_from(order + "HHH", blob, 7)
    odd_crc, raw_len, n = struct.unpack_from(order + "III", blob, 13)
    assert (width, height) == (odd["width"], odd["height"]) and odd_crc == odd["crc"], "even bound to odd"
    assert blob[25] == 0xC8 and blob[26 + n] == 0xC9 and blob[31 + n] == 0xD0
    (crc,) = struct.unpack_from(order + "I", blob, 27 + n)
    assert crc == zlib.crc32(blob[:27 + n]), "even CRC-32"
    return dict(rows=rows, raw_len=raw_len, data=blob[26:26 + n])


def expand(comp, data, raw_len):
    if comp == 0x21 or len(data) == raw_len:
        return data
    if comp == 0x22:
        out = zlib.decompress(data)
    else:
        out = lzma.decompress(data, format=lzma.FORMAT_RAW, filters=[{"id": lzma.FILTER_LZMA2, "preset": 6}])
    assert len(out) == raw_len, "expanded length"
    return out


def runs_to_mask(runs, width, height):
    out = []
    for b in runs:
        v = b - 256 if b > 127 else b
        out += [1] * (v + 1) if v >= 0 else [0] * (-v)
    assert len(out) == width * height, "mask runs cover the tile"
    return np.array(out, dtype="u1").reshape(height, width)


def unpack(data, width, height, stride, bits):
    a = np.frombuffer(data, dtype="u1")[:stride * height].reshape(height, stride)
    per = 8 // bits
    cols = [(a >> (8 - bits * (i + 1))) & ((1 << bits) - 1) for i in range(per)]
    return np.stack(cols, axis=2).reshape(height, stride * per)[:, :width]


def pil_pixels(data):
    im = Image.open(io.BytesIO(bytes(data)))
    im.load()
    return im


def psnr(a, b):
    mse = np.mean((a.astype("f8") - b.astype("f8")) ** 2)
    return 99.0 if mse == 0 else 10 * np.log10(255.0 ** 2 / mse)


def check_fax(data, expected, width, height, work, name):
    path = os.path.join(work, name + ".tif")
    with open(path, "wb") as f:
        f.write(bytes(data))
    info = subprocess.run(["tiffinfo", path], capture_output=True, text=True).stdout
    check("CCITT Group 4" in info, f"{name}: tiffinfo sees Group 4")
    check(f"Image Width: {width} Image Length: {height}" in info, f"{name}: tiffinfo size")
    got = np.array(pil_pixels(data).convert("L"), dtype="u1")
    white_is_zero = "min-is-white" in info
    want = np.where(expected == 0, 255, 0) if white_is_zero else np.where(expected == 0, 0, 255)
    check(np.array_equal(got, want), f"{name}: Group 4 pixels")


def check_tile(name, kind, comp_name, has_mask, le, width, height, work):
    dtype, bands, bits, ptype = KINDS[kind]
    base = os.path.join(work, name)
    raw = np.fromfile(base + ".raw", dtype=np.dtype(dtype).newbyteorder("="))
    expected = raw.reshape(height, width, bands)
    odd_blob = open(base + ".odd", "rb").read()
    odd = parse_odd(odd_blob)
    check(odd["comp"] == COMPRESSION[comp_name], f"{name}: compression code")
    check((odd["width"], odd["height"], odd["bands"]) == (width, height, bands), f"{name}: size and bands")
    check(odd["order"] == ("<" if le else ">"), f"{name}: byte order flag")
    even = parse_even(open(base + ".even", "rb").read(), odd) if os.path.exists(base + ".even") else None
    if has_mask:
        mask = np.fromfile(base + ".mask", dtype="u1").reshape(height, width)
        check(odd["mask_raw"] == width * height, f"{name}: mask length")
        check(np.array_equal(runs_to_mask(odd["runs"], width, height), mask), f"{name}: mask runs")
    else:
        check(odd["mask_raw"] == 0 and len(odd["runs"]) == 0, f"{name}: no mask")
    comp = odd["comp"]
    if comp in (0x21, 0x22, 0x23):
        data = expand(comp, odd["data"], odd["raw_len"])
        if bits:
            check(even is None and odd["rows"] == height, f"{name}: packed rows in the odd blob only")
            got = unpack(data, width, height, odd["stride"], bits)
            check(np.array_equal(got, expected[:, :, 0]), f"{name}: packed pixels")
            return
        check(even is not None and odd["rows"] == (height + 1) // 2 and even["rows"] == height // 2,
              f"{name}: split rows")
        dt = np.dtype(dtype).newbyteorder(odd["order"])
        rows_odd = np.frombuffer(data, dtype=dt).reshape(odd["rows"], width, bands)
        rows_even = np.frombuffer(expand(comp, even["data"], even["raw_len"]), dtype=dt).reshape(
            even["rows"], width, bands)
        check(np.array_equal(rows_odd, expected[0::2]) and np.array_equal(rows_even, expected[1::2]),
              f"{name}: raw rows")
        return
    if comp == 0x30:
        check_fax(odd["data"], expected[:, :, 0], width, height, work, name)
        return
    im = pil_pixels(odd["data"])
    if comp == 0x25 and not bits:
        rows_odd = np.array(im, dtype="u1").reshape(-1, width, bands)
        rows_even = np.array(pil_pixels(even["data"]), dtype="u1").reshape(-1, width, bands)
        check(np.array_equal(rows_odd, expected[0::2]) and np.array_equal(rows_even, expected[1::2]),
              f"{name}: PNG rows")
        return
    if im.mode == "1":
        im = im.convert("L")
    got = np.array(im, dtype="u1").reshape(height, width, -1)
    if bits and ptype == "gray" and comp == 0x25:
        want = expected * (255 // ((1 << bits) - 1))  # PNG's own bit-depth scaling
    elif bits and ptype == "gray":
        want = np.array(GRAY_RAMP[bits], dtype="u1")[expected]  # the 8-bit encoders' grey levels
    elif ptype == "mono":
        want = expected * 255
    else:
        want = expected
    if comp == 0x25 or comp == 0x28:
        check(np.array_equal(got[:, :, :bands], want), f"{name}: lossless image pixels")
    else:
        value = psnr(got[:, :, :bands], want)
        check(value >= 30.0, f"{name}: PSNR {value:.1f} dB against PIL's decoding")


def parse_stats(blob):
    assert blob[0] == 0x00 and blob[1] == 0x27 and blob[2] in (0, 1)
    order = "<" if blob[2] == 1 else ">"
    sample, bands = blob[3], blob[4]
    nodata, valid = struct.unpack_from(order + "dd", blob, 5)
    at, out = 21, []
    for _ in range(bands):
        assert blob[at] == 0x37 and blob[at + 35] == 0x47
        mn, mx, mean, ssd = struct.unpack_from(order + "dddd", blob, at + 1)
        (k,) = struct.unpack_from(order + "H", blob, at + 33)
        hist = np.array(struct.unpack_from(order + "%dd" % k, blob, at + 36))
        assert blob[at + 36 + 8 * k] == 0x4A and blob[at + 37 + 8 * k] == 0x3A
        out.append(dict(min=mn, max=mx, mean=mean, ssd=ssd, hist=hist))
        at += 38 + 8 * k
    (crc,) = struct.unpack_from(order + "I", blob, at)
    assert crc == zlib.crc32(blob[:at]) and blob[at + 4] == 0x2A, "statistics CRC-32"
    return nodata, valid, out


def close(a, b, rel=1e-9):
    return abs(a - b) <= rel * max(1.0, abs(a), abs(b))


def check_stats(name, kind, width, height, parts, work):
    dtype, bands, bits, _ = KINDS[kind]
    values = []
    for i in range(parts):
        part = np.fromfile(os.path.join(work, f"{name}.{i}.raw"), dtype=dtype).reshape(-1, bands).astype("f8")
        values.append(part)
        _, valid, got = parse_stats(open(os.path.join(work, f"{name}.{i}.stats"), "rb").read())
        for b in range(bands):
            v = part[:, b]
            if dtype in ("u1", "i1"):
                offset = 128 if dtype == "i1" else 0
                bins = len(got[b]["hist"])
                want_hist = np.bincount((v + offset).astype(int), minlength=bins)
            else:
                span = v.max() - v.min()
                idx = np.zeros(len(v), dtype=int) if span == 0 else np.clip(
                    np.floor((v - v.min()) / (span / 255.0)), 0, 255).astype(int)
                want_hist = np.bincount(idx, minlength=256)
            check(np.array_equal(got[b]["hist"], want_hist), f"{name}.{i} band {b}: histogram")
    joined = np.concatenate(values)
    nodata, valid, got = parse_stats(open(os.path.join(work, name + ".stats"), "rb").read())
    check(valid == len(joined) and nodata == 0, f"{name}: counts")
    for b in range(bands):
        v = joined[:, b]
        g = got[b]
        check(g["min"] == v.min() and g["max"] == v.max(), f"{name} band {b}: extremes")
        check(close(g["mean"], v.mean()), f"{name} band {b}: mean {g['mean']} vs {v.mean()}")
        check(close(g["ssd"] / (valid - 1), v.var(ddof=1), 1e-7),
              f"{name} band {b}: variance {g['ssd'] / (valid - 1)} vs {v.var(ddof=1)}")
        check(g["hist"].sum() == len(v), f"{name} band {b}: histogram total")
        if dtype in ("u1", "i1"):
            offset = 128 if dtype == "i1" else 0
            want_hist = np.bincount((v + offset).astype(int), minlength=len(g["hist"]))
            check(np.array_equal(g["hist"], want_hist), f"{name} band {b}: merged histogram")


def main():
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([PROBE, work], check=True)
        tiles = [line.split() for line in open(os.path.join(work, "tiles.txt"))]
        seen = set()
        for name, kind, comp, mask, le, width, height in tiles:
            seen.add(comp)
            try:
                check_tile(name, kind, comp, int(mask), int(le), int(width), int(height), work)
            except (AssertionError, OSError, ValueError, lzma.LZMAError, zlib.error) as e:
                check(False, f"{name}: {e!r}")
        check(seen == set(COMPRESSION), f"every compression written: {sorted(seen)}")
        check(len(tiles) > 150, f"{len(tiles)} tiles")
        stats = [line.split() for line in open(os.path.join(work, "stats.txt"))]
        for name, kind, width, height, parts in stats:
            check_stats(name, kind, int(width), int(height), int(parts), work)
        print(f"{len(tiles)} tiles, {len(stats)} statistics checked")
    if failures:
        print(f"0 passed, {len(failures)} failed")
        sys.exit(1)
    print("1 passed, 0 failed")


main()
