"""EXIF tags against exiftool (libimage-exiftool-perl), in both TIFF byte orders: the tags of
IFD0 and the Exif and GPS sub-IFDs have the values that exiftool reads (its numeric form),
and the GPS position agrees with exiftool's decimal degrees on the 1e-6 grid."""
import json
import math
import os
import shutil
import subprocess

from testlib import Report, fixtures_of, probe_commands, skip_or_fail
_, read_lines = probe_commands("quorvex/formats", "formats_probe")
fixtures = fixtures_of("formats")

if shutil.which("exiftool") is None:
    skip_or_fail("exiftool is not installed")

# Our tag names where exiftool uses another one.
RENAMED = {"ISOSpeedRatings": "ISO", "ExposureBiasValue": "ExposureCompensation"}


def same(ours, theirs):
    if isinstance(theirs, str) and isinstance(ours, list):
        return [float(v) for v in theirs.split()] == ours
    if isinstance(theirs, (int, float)) and isinstance(ours, (int, float)):
        return math.isclose(ours, theirs, rel_tol=1e-9)
    return ours == theirs


def main():
    report = Report()
    for name in ("exif_le.jpg", "exif_be.jpg"):
        path = os.path.join(fixtures(), name)
        ours = read_lines("exif", path)[0]
        theirs = json.loads(subprocess.run(["exiftool", "-j", "-n", path], check=True,
                                           capture_output=True).stdout)[0]
        compared = 0
        for tag, value in ours.items():
            if tag in ("longitude", "latitude") or tag.endswith("IFD Pointer") or tag in ("GPSLatitude", "GPSLongitude"):
                continue
            key = RENAMED.get(tag, tag)
            report.check(key in theirs, "%s: exiftool has no %s" % (name, key))
            if key in theirs:
                compared += 1
                report.check(same(value, theirs[key]), "%s %s: %r vs exiftool %r" % (name, tag, value, theirs[key]))
        report.check(compared >= 15, "%s: only %d tags compared" % (name, compared))
        report.check(abs(ours["latitude"] - theirs["GPSLatitude"]) < 1e-6 and
                     abs(ours["longitude"] - theirs["GPSLongitude"]) < 1e-6,
                     "%s position %r/%r vs %r/%r" % (name, ours["longitude"], ours["latitude"],
                                                    theirs["GPSLongitude"], theirs["GPSLatitude"]))
    report.finish()


if __name__ == "__main__":
    main()
