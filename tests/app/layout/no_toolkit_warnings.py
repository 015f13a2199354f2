"""Runs the command given and passes its output on; fails (exit 1) when the command failed or
when GTK or GLib printed a critical message or a warning on standard error meanwhile, or pixman
reported a bug (an invalid rectangle from a negative size).

usage: no_toolkit_warnings.py <command> [arguments...]
"""
import re
import subprocess
import sys

TOOLKIT = re.compile(r"\b(Gtk|Gdk|GLib|GLib-GObject|GdkPixbuf|Pango)-(CRITICAL|WARNING)\b|\*\*\* BUG \*\*\*|pixman_")


def main():
    run = subprocess.run(sys.argv[1:], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                         errors="replace")
    sys.stdout.write(run.stdout)
    sys.stderr.write(run.stderr)
    found = [line for line in run.stderr.splitlines() if TOOLKIT.search(line)]
    if run.returncode not in (0,):
        return run.returncode
    if found:
        print("FAIL: the toolkit printed %d warning or critical lines, the first: %s" % (len(found), found[0]))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
