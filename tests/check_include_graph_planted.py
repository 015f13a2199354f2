"""The include check against includes planted where they break a rule: a copy of the sources
passes as it stands, and fails, naming the planted include, once one line runs up a floor of
Halvane or Quorvex, reaches another folder's private header or closes a circle.

usage: check_include_graph_planted.py (ORVANTA_SOURCE_DIR names the sources)"""
import os
import shutil
import subprocess
import sys
import tempfile

from testlib import check, finish, source_dir

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(HERE, "check_include_graph.py")
TREES = ["ledgra", "quorvex", "halvane", "app"]

# (file the line is planted in, the planted include, what the check must say)
PLANTED = [
    ("halvane/compression/codec_table.cpp", "halvane/raster/raster.h", "halvane/compression may not depend on "
     "halvane/raster"),
    ("halvane/raster/raster_codes.cpp", "halvane/codecs/codecs.h", "halvane/raster may not depend on halvane/codecs"),
    ("halvane/tiff/tiff_common.cpp", "halvane/codecs/codecs.h", "halvane/tiff may not depend on halvane/codecs"),
    ("halvane/codecs/codec_png.cpp", "halvane/coverage/store/tile_decoders.h",
     "halvane/codecs may not depend on halvane/coverage"),
    ("halvane/wms/wms_cache.cpp", "halvane/coverage/coverage.h", "halvane/wms may not depend on halvane/coverage"),
    ("halvane/coverage/store/tile_encode.cpp", "halvane/coverage/read/map_image_internal.h",
     "halvane/coverage/store may not depend on halvane/coverage/read"),
    ("halvane/coverage/read/coverage_read.cpp", "halvane/coverage/pyramid/pyramid_internal.h",
     "halvane/coverage/read may not depend on halvane/coverage/pyramid"),
    ("quorvex/geometry/dms.cpp", "quorvex/sql/sql_registrations.h", "quorvex/geometry may not depend on "
     "quorvex/sql"),
    ("halvane/raster/raster_codes.cpp", "halvane/graphics/graphics_private.h", "a private header of another folder"),
]


def copy_sources(where):
    for tree in TREES:
        shutil.copytree(os.path.join(source_dir(), tree), os.path.join(where, tree))


def run_check(root):
    env = dict(os.environ, ORVANTA_SOURCE_DIR=root)
    out = subprocess.run([sys.executable, CHECK], env=env, capture_output=True, text=True, timeout=120)
    return out.returncode, out.stdout + out.stderr


def plant(root, path, include):
    full = os.path.join(root, path)
    check(os.path.exists(full), f"{path} exists to plant into")
    target = os.path.join(root, include)
    if not os.path.exists(target):  # a header named only to be planted (a private one)
        with open(target, "w") as f:
            f.write("// planted\n")
    with open(full) as f:
        text = f.read()
    with open(full, "w") as f:
        f.write(f'#include "{include}"\n' + text)
    return text


with tempfile.TemporaryDirectory(prefix="include_graph_") as root:
    copy_sources(root)
    rc, text = run_check(root)
    check(rc == 0, f"the copy as it stands passes (exit {rc}): {text[-600:]}")
    for path, include, said in PLANTED:
        before = plant(root, path, include)
        rc, text = run_check(root)
        check(rc == 1, f"{path} including {include}: exit {rc}")
        wanted = f"{path} includes {include}"
        check(any(wanted in line and said in line for line in text.splitlines()),
              f"{path} including {include}: the check names it ({said!r}): {text[-600:]}")
        with open(os.path.join(root, path), "w") as f:
            f.write(before)
    # A header that includes the file including it: a circle, whatever the floors.
    before = plant(root, "halvane/raster/raster_internal.h", "halvane/raster/text_copy.h")
    plant(root, "halvane/raster/text_copy.h", "halvane/raster/raster_internal.h")
    rc, text = run_check(root)
    check(rc == 1 and "include circle between files" in text, f"a planted circle is found: {text[-600:]}")

finish()
