#!/usr/bin/python3
"""PIL's side of the payload benchmark: each run builds the image from the raw bytes and saves
it to memory, the same work as one of our payload builders.
    pil_encode.py KIND WIDTH HEIGHT RAW [EXTRA] [QUALITY]
KIND: rgb-png, rgb-jpeg, rgb-tiff, gray-png, gray-jpeg, palette-png (EXTRA: RGB palette file),
rgb-alpha-png (EXTRA: alpha bytes, below 128 transparent).
"compare FILE" decodes our payload in FILE (untimed) and answers "ok ..." when its pixels are
the source's (PNG and TIFF are lossless: identical in the same mode; JPEG: within the error of
PIL's own JPEG of the same source, decoded by the same libjpeg), else the reason. "size"
answers the byte size of the peer's last payload.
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


last = [b'']


def source():
    """The image the peer encodes, as it stands before saving."""
    if kind.startswith('gray'):
        return Image.frombytes('L', SIZE, DATA)
    if kind == 'palette-png':
        img = Image.frombytes('P', SIZE, DATA)
        img.putpalette(EXTRA)
        return img.convert('RGB')
    img = Image.frombytes('RGB', SIZE, DATA)
    if kind == 'rgb-alpha-png':
        img.putalpha(Image.frombytes('L', SIZE, EXTRA).point(lambda a: 255 if a >= 128 else 0))
    return img


def difference(a, b):
    import numpy as np
    d = np.abs(np.asarray(a, dtype=np.int16) - np.asarray(b, dtype=np.int16))
    return int(d.max()), float(d.mean())


def compare(path):
    ours = Image.open(path)
    ours.load()
    want = source()
    if ours.size != want.size or ours.mode != want.mode:
        return 'differs: %s %s, the peer %s %s' % (ours.mode, ours.size, want.mode, want.size)
    if kind.endswith('jpeg'):
        peer = Image.open(io.BytesIO(save(want, 'JPEG', quality=QUALITY)))
        ours_err, peer_err = difference(ours, want), difference(peer, want)
        between = difference(ours, peer)
        if between[0] > 0 and ours_err[1] > peer_err[1] * 1.05 + 0.05:
            return 'differs: mean error %.3f, PIL\'s own JPEG %.3f' % (ours_err[1], peer_err[1])
        return 'ok: mean error %.3f (largest %d), PIL %.3f; from PIL\'s by at most %d' % (
            ours_err[1], ours_err[0], peer_err[1], between[0])
    if ours.tobytes() != want.tobytes():
        largest, mean = difference(ours, want)
        return 'differs: by at most %d, mean %.4f' % (largest, mean)
    return 'ok: identical pixels'


def run():
    last[0] = work()
    return last[0]


peer_loop.serve(run, {'compare': compare, 'size': lambda: len(last[0])},
                check=lambda payload: payload is not None and len(payload) > 0)
