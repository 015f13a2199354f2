"""Prints where the inside of the viewer's main window (without the manager's frame) is on the
screen as the X server holds it: "x y width height", or "none" while no such window is viewable.

usage: window_inside.py
"""
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.dirname(os.path.dirname(here)))
sys.path.insert(0, os.path.dirname(here))

from x_windows import find_window  # noqa: E402

from Xlib import display  # noqa: E402


def main():
    conn = display.Display()
    root = conn.screen().root
    window = find_window(conn, root)
    if window is None:
        print("none")
        return 0
    geometry = window.get_geometry()
    origin = window.translate_coords(root, 0, 0)
    print("%d %d %d %d" % (-origin.x, -origin.y, geometry.width, geometry.height))
    return 0


if __name__ == "__main__":
    sys.exit(main())
