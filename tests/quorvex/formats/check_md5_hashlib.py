"""MD5 digests against hashlib, for inputs around the block boundaries fed in pieces of
several sizes (the whole input at once included)."""
import hashlib
import os
import random
import sys
import tempfile

from testlib import Report, probe_commands
run, _ = probe_commands("quorvex/formats", "formats_probe")


def main():
    report = Report()
    rng = random.Random(7)
    sizes = [0, 1, 55, 56, 57, 63, 64, 65, 119, 120, 127, 128, 1000, 4096 + 13]
    with tempfile.TemporaryDirectory() as tmp:
        for size in sizes:
            data = bytes(rng.randrange(256) for _ in range(size))
            path = os.path.join(tmp, "d%d" % size)
            with open(path, "wb") as f:
                f.write(data)
            expect = hashlib.md5(data).hexdigest()
            for piece in (1, 3, 63, 64, 65, max(size, 1)):
                out, _ = run("md5", path, piece)
                report.check(out.strip() == expect, "size %d piece %d: %s vs %s" % (size, piece, out.strip(), expect))
    report.finish()


if __name__ == "__main__":
    main()
