#!/usr/bin/python3
"""Writes the small seed corpora of the PNG, JPEG, GIF and WebP fuzz targets (run once; the
seeds are committed). The JPEG and WebP targets read a first byte that picks the scale."""
import io
import os

import numpy as np
from PIL import Image

FUZZ = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
rng = np.random.default_rng(7)


def save(fmt, name, img, prefix=b"", **kw):
    buf = io.BytesIO()
    img.save(buf, fmt, **kw)
    with open(os.path.join(FUZZ, fmt.lower(), "corpus", name), "wb") as f:
        f.write(prefix + buf.getvalue())


rgb = Image.fromarray(rng.integers(0, 256, (12, 10, 3), dtype=np.uint8), "RGB")
rgba = Image.fromarray(rng.integers(0, 256, (9, 7, 4), dtype=np.uint8), "RGBA")
grey = Image.fromarray(rng.integers(0, 256, (8, 11), dtype=np.uint8), "L")
pal = Image.fromarray(rng.integers(0, 4, (10, 10), dtype=np.uint8), "P")
pal.putpalette([0, 0, 0, 255, 0, 0, 0, 255, 0, 255, 255, 255])

save("PNG", "rgb.png", rgb)
save("PNG", "rgba.png", rgba)
save("PNG", "grey1.png", grey.convert("1"))
save("PNG", "palette_trns.png", pal, transparency=bytes([0, 128]), bits=2)
save("PNG", "grey16.png", Image.fromarray(rng.integers(0, 65535, (4, 4)).astype(np.uint16), "I;16"))

save("JPEG", "rgb.jpg", rgb, prefix=b"\x00", quality=70)
save("JPEG", "grey_scaled.jpg", grey, prefix=b"\x03", quality=70)
save("JPEG", "progressive.jpg", rgb.resize((40, 30)), prefix=b"\x01", quality=60, progressive=True)
save("JPEG", "cmyk.jpg", Image.new("CMYK", (16, 8), (10, 200, 30, 0)), prefix=b"\x02", quality=80)

save("GIF", "palette.gif", pal, optimize=False)
save("GIF", "interlaced.gif", pal.resize((20, 20)), optimize=False, interlace=True)
save("GIF", "transparent.gif", pal, optimize=False, transparency=1)
save("GIF", "grey.gif", grey, optimize=False)
frames = [pal, pal.transpose(Image.Transpose.FLIP_LEFT_RIGHT)]
buf = io.BytesIO()
frames[0].save(buf, "GIF", save_all=True, append_images=frames[1:], optimize=False)
with open(os.path.join(FUZZ, "gif", "corpus", "animated.gif"), "wb") as f:
    f.write(buf.getvalue())

save("WEBP", "lossy.webp", rgb, prefix=b"\x00", quality=60)
save("WEBP", "lossless_alpha.webp", rgba, prefix=b"\x05", lossless=True)
save("WEBP", "lossy_alpha_scaled.webp", rgba.resize((32, 24)), prefix=b"\x02", quality=60)

with open(os.path.join(FUZZ, "..", "tests", "fixtures", "raster", "cmyk_adobe.jpg"), "rb") as f:
    adobe = f.read()
with open(os.path.join(FUZZ, "jpeg", "corpus", "cmyk_adobe_ycck.jpg"), "wb") as f:
    f.write(b"\x00" + adobe)

# An ancillary chunk that declares 2 GiB right after the header, in a file of a few bytes: the
# decoder must skip or refuse it without allocating what it declares.
buf = io.BytesIO()
pal.save(buf, "PNG", bits=2)
with open(os.path.join(FUZZ, "png", "corpus", "splt_huge_length.png"), "wb") as f:
    f.write(buf.getvalue()[:33] + bytes.fromhex("7ffffff0") + b"sPLT" + b"E\x80N\x18\x00N\x001[\x00\rIH\x82")
