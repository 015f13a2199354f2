"""Checks the PDF and SVG output of the drawing contexts with poppler, xmllint and PIL."""
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, failures, import_or_skip, probe  # noqa: E402

(Image,) = import_or_skip("PIL", "PIL.Image")

PROBE = probe("halvane/graphics", "graphics_probe")


def page_size(path):
    out = subprocess.run(["pdfinfo", path], check=True, capture_output=True, text=True).stdout
    pages = int(re.search(r"^Pages:\s+(\d+)", out, re.M).group(1))
    m = re.search(r"^Page size:\s+([\d.]+) x ([\d.]+) pts", out, re.M)
    return pages, float(m.group(1)), float(m.group(2))


def ink_box(path, dpi, work):
    """Bounding box (left, top, right, bottom) in pixels of everything not white."""
    stem = os.path.join(work, os.path.basename(path) + ".r")
    subprocess.run(["pdftoppm", "-r", str(dpi), "-png", "-singlefile", path, stem], check=True)
    img = Image.open(stem + ".png").convert("RGB")
    inverted = Image.eval(img, lambda v: 255 - v).convert("L")
    return img, inverted.point(lambda v: 255 if v > 40 else 0).getbbox()


def near(a, b, tol=1.0):
    return abs(a - b) <= tol


with tempfile.TemporaryDirectory() as work:
    subprocess.run([PROBE, work], check=True)

    # Page sizes (points) and the box where the drawing lands, rendered at 50 dpi:
    # 1-inch margins put the printable area's origin at (50, 50).
    A4P, A4L = (597.6, 842.4), (842.4, 597.6)
    cases = [
        # file, page, expected box in inches from the page corner (left, top, width, height)
        ("landscape.pdf", A4L, (1 + 150 / 150, 1 + 75 / 150, 300 / 150, 150 / 150)),
        ("portrait.pdf", A4P, (1.0, 1.0, 6.3, 9.7)),
        ("mem_945x1455.pdf", A4P, (1.0, 1.0, 945 / 150, 1455 / 150)),
        ("mem_1455x945.pdf", A4P, (1.0, 1.0, 1455 / 300, 945 / 300)),
        ("mem_1000x800.pdf", A4L, (1.0, 1.0, 1000 / 150, 800 / 150)),
        # 600 dpi landscape: 16.7 inches wide, clipped to the 9.7 x 6.3 printable area.
        ("placeholder_10000x10000.pdf", A4L, (1.0, 1.0, 9.7, 6.3)),
        ("placeholder_600x300.pdf", A4P, (1.0, 1.0, 600 / 150, 300 / 150)),
    ]
    for name, page, (left, top, width, height) in cases:
        path = os.path.join(work, name)
        pages, pw, ph = page_size(path)
        check(pages == 1, f"{name}: {pages} pages")
        check(near(pw, page[0], 0.1) and near(ph, page[1], 0.1), f"{name}: page {pw} x {ph}, want {page}")
        img, box = ink_box(path, 50, work)
        want = (left * 50, top * 50, (left + width) * 50, (top + height) * 50)
        # The placeholder's 2-pixel outline reaches one pixel outside the rectangle.
        tol = 1.5
        check(box is not None and all(near(b, w, tol) for b, w in zip(box, want)),
              f"{name}: ink box {box}, want {want}")
        if box:
            cx, cy = (box[0] + box[2]) // 2, (box[1] + box[3]) // 2
            colour = img.getpixel((cx, cy))
            expected = {"landscape.pdf": (255, 0, 0), "portrait.pdf": (0, 0, 255)}.get(
                name, (128, 128, 128) if name.startswith("placeholder") else (0, 160, 0))
            check(all(abs(c - e) <= 3 for c, e in zip(colour, expected)),
                  f"{name}: centre colour {colour}, want {expected}")

    for name in ("empty.svg", "shapes.svg"):
        path = os.path.join(work, name)
        r = subprocess.run(["xmllint", "--noout", path], capture_output=True, text=True)
        check(r.returncode == 0, f"{name}: xmllint: {r.stderr.strip()}")
        text = open(path, encoding="utf-8").read()
        check("<svg" in text, f"{name}: no svg element")
    shapes = open(os.path.join(work, "shapes.svg"), encoding="utf-8").read()
    check("linearGradient" in shapes, "shapes.svg: the gradient brush is missing")
    check("stroke-dasharray" in shapes, "shapes.svg: the dashed pen is missing")
    check('width="200' in shapes and 'height="100' in shapes, "shapes.svg: wrong page size")

if failures:
    sys.exit(1)
print("all drawing output checks passed")
