#!/usr/bin/python3
"""PIL's side of the payload benchmark: each run builds the image from the raw bytes and saves
it to memory, the same work as one of our payload builders.
    pil_encode.py KIND WIDTH HEIGHT RAW [EXTRA] [QUALITY]
KIND: rgb-png, rgb-jpeg, rgb-tiff, gray-png, gray-jpeg, palette-png (EXTRA: RGB palette file),
rgb-alpha-png (EXTRA: alpha bytes, below 128 transparent).
"""
import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from PIL import Image  # noqa: E402
import peer_loop  # noqa: E402

kind, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
DATA = open(sys.argv[4], 'rb').read()
EXTRA = open(sys.argv[5], 'rb').read() if len(sys.argv) > 5 and sys.argv[5] != '-' else None
QUALITY = int(sys.argv[6]) if len(sys.argv) > 6 else 80
SIZE = (width, height)


def save(img, fmt, **kw):
    out = io.BytesIO()
    img.save(out, fmt, **kw)
    return out.getvalue()


def work():
    if kind == 'rgb-png':
        return save(Image.frombytes('RGB', SIZE, DATA), 'PNG')
    elif kind == 'rgb-jpeg':
        return save(Image.frombytes('RGB', SIZE, DATA), 'JPEG', quality=QUALITY)
    elif kind == 'rgb-tiff':
        return save(Image.frombytes('RGB', SIZE, DATA), 'TIFF')
    elif kind == 'gray-png':
        return save(Image.frombytes('L', SIZE, DATA), 'PNG')
    elif kind == 'gray-jpeg':
        return save(Image.frombytes('L', SIZE, DATA), 'JPEG', quality=QUALITY)
    elif kind == 'palette-png':
        img = Image.frombytes('P', SIZE, DATA)
        img.putpalette(EXTRA)
        return save(img.convert('RGB'), 'PNG')
    elif kind == 'rgb-alpha-png':
        img = Image.frombytes('RGB', SIZE, DATA)
        alpha = Image.frombytes('L', SIZE, EXTRA).point(lambda a: 255 if a >= 128 else 0)
        img.putalpha(alpha)
        return save(img, 'PNG')


peer_loop.serve(work, check=lambda payload: payload is not None and len(payload) > 0)
