#!/usr/bin/python3
"""PIL's side of the pyramid benchmark: each run decodes the base image, reduces it level by
level by the given factors (box means of whole blocks) and encodes every level as JPEG at
quality 80, as the coverage stores its pyramid tiles.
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


peer_loop.serve(work)
