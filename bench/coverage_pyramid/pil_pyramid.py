#!/usr/bin/python3
"""PIL's side of the pyramid benchmark: each run decodes the base image, reduces it level by
level by the given factors (box means of whole blocks) and encodes every level as JPEG at
quality 80, as the coverage stores its pyramid tiles.
"level K OUT" writes the RGB bytes of level K (after K reductions, before its JPEG encoding) to
OUT and answers the mean absolute error of that level's JPEG at quality 80, decoded again: the
benchmark compares our stored level with these pixels, allowing for the JPEG error.
    pil_pyramid.py FILE FACTOR...
"""
import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from PIL import Image  # noqa: E402
import peer_loop  # noqa: E402

DATA = open(sys.argv[1], 'rb').read()
FACTORS = [int(f) for f in sys.argv[2:]]


def work():
    level = Image.open(io.BytesIO(DATA)).convert('RGB')
    for f in FACTORS:
        level = level.reduce(f)
        level.save(io.BytesIO(), 'JPEG', quality=80)


def level(arg):
    import numpy as np
    k, out = arg.split(' ', 1)
    img = Image.open(io.BytesIO(DATA)).convert('RGB')
    for f in FACTORS[:int(k)]:
        img = img.reduce(f)
    encoded = io.BytesIO()
    img.save(encoded, 'JPEG', quality=80)
    again = Image.open(io.BytesIO(encoded.getvalue())).convert('RGB')
    with open(out, 'wb') as f:
        f.write(img.tobytes())
    a, b = np.asarray(img, dtype=np.int16), np.asarray(again, dtype=np.int16)
    return '%.6f %d %d' % (float(np.abs(a - b).mean()), img.size[0], img.size[1])


peer_loop.serve(work, {'level': level})
