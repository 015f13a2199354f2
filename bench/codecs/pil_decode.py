#!/usr/bin/python3
"""PIL's side of the codec benchmark: each run opens the image from memory and converts it
to RGBA (which loads it): the same work as our decoders to RGBA, with no copy out of PIL.
"rgba OUT" writes the RGBA bytes of one such decoding to OUT (untimed, for the benchmark's
comparison of the pixels) and answers "ok". A run must give a SIDE x SIDE image.
    pil_decode.py FILE SIDE
"""
import io
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from PIL import Image  # noqa: E402
import peer_loop  # noqa: E402

DATA = open(sys.argv[1], 'rb').read()
SIDE = int(sys.argv[2])


def work():
    return Image.open(io.BytesIO(DATA)).convert('RGBA').size


def rgba(out):
    with open(out, 'wb') as f:
        f.write(Image.open(io.BytesIO(DATA)).convert('RGBA').tobytes())
    return 'ok'


peer_loop.serve(work, {'rgba': rgba}, check=lambda size: size == (SIDE, SIDE))
