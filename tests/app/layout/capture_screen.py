"""Writes the X server's pixels of the screen rectangle (x, y, w, h) to <out> as they are on
the display (the root window's image, ZPixmap, four bytes a pixel), then prints OK.

usage: capture_screen.py <x> <y> <w> <h> <out>
"""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dialogs"))

from x_keyboard import X, User  # noqa: E402


def main():
    conn = User(10).conn
    x, y, w, h = (int(v) for v in sys.argv[1:5])
    image = conn.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
    with open(sys.argv[5], "wb") as out:
        out.write(image.data)
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
