#!/usr/bin/python3
"""Checks the catalogue against PROJ's own EPSG database through pyproj.

For every EPSG row: the point at the middle of the system's area of use, projected from the
system's own geographic base with our PROJ.4 text and with our WKT, must land within 1 m of
itself (within 1e-8 degrees for geographic rows), unless the row is one of the reviewed
disagreements below; a projected row's AXIS pair must be EPSG's (axes_failure); and the name
must be EPSG's, apart from the reviewed later revisions in
epsg_name_revisions.tsv. Usage: pyproj_check.py DUMPER (the catalogue_dump executable)."""

import multiprocessing
import os
import re
import subprocess
import sys

from testlib import skip_or_fail

try:
    import pyproj
    from pyproj import CRS, Transformer
    from pyproj.database import query_crs_info
except ImportError:
    skip_or_fail('pyproj is not installed')

HERE = os.path.dirname(os.path.abspath(__file__))

# Rows whose two texts the dataset itself gives different meanings to, as PROJ reads them:
# WKT parameters in grads on a grad-based geographic system (PROJ reads WKT 1 parameters in
# degrees), and the Krovak WKT, whose axes PROJ orients south-west.
KNOWN_TEXT_DISAGREEMENTS = {2065, 5513, 27500, 27561, 27562, 27563, 27564, 27571, 27572,
                            27573, 27574, 27581, 27582, 27583, 27584, 27591, 27592, 27593,
                            27594, 29700, 29702}


# Rows whose axes EPSG revised after 8.4 (CH1903+ / LV95 now easting first, named E and N).
AXIS_REVISIONS = {2056}


def axes_failure(srid, wkt):
    """The AXIS pair of a projected WKT against the EPSG database's axes: none exactly when
    EPSG puts the northing first; otherwise the same directions and names (abbreviations, or
    Easting and Northing for E and N). Axes along meridians (polar systems) are not compared."""
    if not wkt.startswith('PROJCS[') or srid in AXIS_REVISIONS:
        return None
    epsg_axes = [(a.abbrev, a.direction) for a in CRS.from_epsg(srid).axis_info]
    ours = re.findall(r'AXIS\["([^"]*)",([A-Z]+)\]', wkt)
    if len(epsg_axes) != 2 or epsg_axes[0][1] == epsg_axes[1][1]:
        return None
    if not ours:
        if epsg_axes[0][1] != 'north':
            return '%d: no AXIS pair, EPSG has %s' % (srid, epsg_axes)
        return None
    same = epsg_axes[0][1] != 'north' and all(
        d.upper() == od and (a == o or (o, a) in (('Easting', 'E'), ('Northing', 'N')))
        for (a, d), (o, od) in zip(epsg_axes, ours))
    return None if same else '%d: axes %s, EPSG has %s' % (srid, ours, epsg_axes)


def check_row(item):
    """(projected both ways, failure text or None) for one EPSG row."""
    (srid, auth, code, name, proj4, wkt), info, revision = item
    srid = int(srid)
    if info is None:
        return False, '%d: not in the EPSG database' % srid
    plain = name[:-len(' (deprecated)')] if name.endswith(' (deprecated)') else name
    epsg_name, area = info
    if plain != epsg_name and revision != (name, epsg_name):
        return False, '%d: name %r, EPSG has %r' % (srid, name, epsg_name)
    if area is None:
        return False, None
    west, south, east, north = area
    lon = (west + east) / 2 if west <= east else ((west + east + 360) / 2 + 180) % 360 - 180
    lat = (south + north) / 2
    try:
        failure = axes_failure(srid, wkt)
        if failure:
            return False, failure
        results = []
        crss = (CRS.from_proj4(proj4), CRS.from_wkt(wkt))
        for crs in crss:
            t = Transformer.from_crs(crs.geodetic_crs, crs, always_xy=True)
            results.append(t.transform(lon, lat))
    except pyproj.exceptions.CRSError as e:
        return False, '%d: pyproj refuses a text: %s' % (srid, e)
    except pyproj.exceptions.ProjError:
        return False, None  # PROJ has no operation for this base; nothing to compare
    d = max(abs(x - y) for x, y in zip(*results))
    limit = 1e-8 if crss[0].is_geographic else 1.0
    if (d > limit) != (srid in KNOWN_TEXT_DISAGREEMENTS):
        return True, '%d: PROJ.4 and WKT place the point %.6g apart' % (srid, d)
    return True, None


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    dump = subprocess.run([sys.argv[1]], check=True, capture_output=True, text=True).stdout
    rows = [line.split('\t') for line in dump.splitlines()]
    if len(rows) != 4759:
        print('FAIL: the catalogue holds %d rows, not 4759' % len(rows))
        return 1
    epsg = {}
    for i in query_crs_info(auth_name='EPSG', allow_deprecated=True):
        a = i.area_of_use
        epsg[int(i.code)] = (i.name, (a.west, a.south, a.east, a.north) if a else None)
    revisions = {}
    with open(os.path.join(HERE, 'epsg_name_revisions.tsv'), encoding='utf-8') as f:
        for line in f:
            if line.startswith('#') or not line.strip():
                continue
            code, ours, later = line.rstrip('\n').split('\t')
            revisions[int(code)] = (ours, later)
    work = [(row, epsg.get(int(row[0])), revisions.get(int(row[0]))) for row in rows
            if row[1] == 'epsg']
    with multiprocessing.Pool(min(8, os.cpu_count() or 1)) as pool:
        results = pool.map(check_row, work, chunksize=64)
    failures = [f for ok, f in results if f]
    checked = sum(1 for ok, f in results if ok)
    for f in failures[:40]:
        print(f)
    print('%d rows projected both ways, %d failures (pyproj %s, PROJ %s)'
          % (checked, len(failures), pyproj.__version__, pyproj.proj_version_str))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
