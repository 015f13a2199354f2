#!/usr/bin/python3
"""PIL's side of the import benchmark: each run decodes the TIFF and encodes the whole image as PNG
(the work of an import into a PNG-tiled coverage, without the tiling). "maxrss" answers the
process's peak resident size in KiB; "rgb OUT" writes the decoded RGB bytes of the TIFF to OUT
(untimed), which the benchmark compares with the tiles it stored.
    pil_peer.py IMAGE.tif
"""
import io
import os
import resource
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from PIL import Image  # noqa: E402
import peer_loop  # noqa: E402

Image.MAX_IMAGE_PIXELS = None
PATH = sys.argv[1]


def work():
    img = Image.open(PATH)
    img.load()
    img.save(io.BytesIO(), format="PNG")


def rgb(out):
    with open(out, "wb") as f:
        f.write(Image.open(PATH).convert("RGB").tobytes())
    return "ok"


peer_loop.serve(work, {"maxrss": lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, "rgb": rgb})
