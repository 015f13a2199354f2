#!/usr/bin/python3
"""Checks the EPSG rows of spatial_ref_sys, dataset by dataset, against expectation tables.

Usage: check_datasets.py PROBE DIR

PROBE is the table probe (table_probe.cpp); DIR holds one *.tsv expectation table per
dataset. Each line of a table is tab-separated ('#' starts a comment line):

  filler  NAME                       the filler holds exactly the rows of `keys`; the tables
                                     with a filler line follow one another in calling order
  keys    SET                        the rows of the dataset (SET: codes and a-b runs, blank
                                     or comma separated); every later line speaks of these
  absent  SET                        codes with no row at all in spatial_ref_sys
  total   N                          number of rows of the dataset
  name    SRID  TEXT                 ref_sys_name
  proj4   SRID  TEXT                 proj4text
  wkt     SRID  TEXT                 srtext
  count   FIELD OP  PATTERN  N       rows of the dataset whose FIELD (name, proj4, wkt) OP
                                     (has, prefix, suffix, equals, regex) PATTERN
  rows    FIELD OP  PATTERN  SET     ... are exactly the rows of SET (runs may span codes
                                     without a row)
  all     FIELD OP  PATTERN  SET     ... holds for every row of SET
  occurs  FIELD REGEX  N             matches of REGEX over the dataset's FIELD texts
  length  FIELD min|max  N  [SET]    shortest/longest FIELD of the dataset, and rows of it
  pieces  FIELD K|total  N           rows whose FIELD is handed over in K pieces / all pieces
  base    SRID  BASE                 the GEOGCS inside SRID's WKT is the whole WKT of BASE
  geogcs  CODE  NAME DATUM SPHEROID A RF SCODE TOWGS84|- DCODE UCODE
                                     the geographic row CODE, composed from its parts
  inner   SET   CODE NAME ...        the GEOGCS inside every WKT of SET, composed likewise
  innertext SET TEXT                 the GEOGCS inside every WKT of SET is TEXT
  same    FIELD SET OTHER [FROM TO]...  FIELD of each row of SET is that of the row at the
                                     same place of OTHER, with each FROM replaced by its TO (and
                                     a WKT's closing code by the row's own)
  alike   FIELD SET OTHER REGEX      FIELD of each row of SET equals that of the row at the
                                     same place of OTHER once the REGEX matches are removed
  in      FIELD SRID PATTERN         FIELD of SRID holds PATTERN
  match   FIELD SRID REGEX           FIELD of SRID matches REGEX
  unique  FIELD                      no two rows of the dataset share FIELD
  numbers                            WKT numbers in the shortest 15/16-digit form that reads
                                     back, PROJ.4 numbers in the 16-digit form
  short   N                          WKT numbers of the dataset written in the 15-digit form
  basetext CODE GEOGCS DATUMPART      a base: its GEOGCS text and the PROJ.4 datum part
  bases   N                          every row stands on a base given (N of them in use)
  agree                              every PROJ.4 projection value is the 16-digit form of its
                                     WKT PARAMETER (false origin in metres, grads as degrees);
                                     UTM zones carry the zone's PARAMETERs
  table   N                          spatial_ref_sys holds N rows
"""

import glob
import os
import re
import subprocess
import sys

FIELDS = {'name': 3, 'proj4': 4, 'wkt': 5}


def parse_set(text):
    out = []
    for item in re.split(r'[,\s]+', text.strip()):
        if not item:
            continue
        if '-' in item[1:]:
            a, b = item.split('-', 1) if not item.startswith('-') else (item, item)
            out.extend(range(int(a), int(b) + 1))
        else:
            out.append(int(item))
    return out


def proj4_pieces(text):
    return max(1, (len(text) + 55) // 56)


def wkt_pieces(text):
    """Pieces of 56 units, a double quote two units; a quote that would straddle the cut
    goes whole into the piece (57 units)."""
    pieces, units, open_piece = 0, 0, False
    for c in text:
        w = 2 if c == '"' else 1
        if units + w > 56 and not (c == '"' and units == 55):
            pieces, units = pieces + 1, 0
        units += w
        open_piece = True
        if units >= 56:
            pieces, units, open_piece = pieces + 1, 0, False
    return pieces + (1 if open_piece or pieces == 0 else 0)


def matches(value, op, pattern):
    if op == 'has':
        return pattern in value
    if op == 'prefix':
        return value.startswith(pattern)
    if op == 'suffix':
        return value.endswith(pattern)
    if op == 'equals':
        return value == pattern
    if op == 'regex':
        return re.search(pattern, value) is not None
    raise ValueError('unknown test %r' % op)


def geogcs_child(wkt):
    start = wkt.find('GEOGCS[')
    if start < 0:
        return None
    depth = 0
    for i in range(start + 6, len(wkt)):
        if wkt[i] == '[':
            depth += 1
        elif wkt[i] == ']':
            depth -= 1
            if depth == 0:
                return wkt[start:i + 1]
    return None


def compose_geogcs(code, name, datum, spheroid, a, rf, scode, towgs84, dcode, ucode):
    shift = '' if towgs84 == '-' else 'TOWGS84[%s],' % towgs84
    return ('GEOGCS["%s",DATUM["%s",SPHEROID["%s",%s,%s,AUTHORITY["EPSG","%s"]],%s'
            'AUTHORITY["EPSG","%s"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],'
            'UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","%s"]],AUTHORITY["EPSG","%s"]]'
            % (name, datum, spheroid, a, rf, scode, shift, dcode, ucode, code))


# PROJ.4 token -> WKT PARAMETER it carries, per PROJECTION.
TOKEN_PARAMS = {
    'Transverse_Mercator': {'lat_0': 'latitude_of_origin', 'lon_0': 'central_meridian',
                            'k': 'scale_factor', 'x_0': 'false_easting', 'y_0': 'false_northing'},
    'Lambert_Conformal_Conic_2SP': {'lat_1': 'standard_parallel_1', 'lat_2': 'standard_parallel_2',
                                    'lat_0': 'latitude_of_origin', 'lon_0': 'central_meridian',
                                    'x_0': 'false_easting', 'y_0': 'false_northing'},
    'Lambert_Conformal_Conic_1SP': {'lat_1': 'latitude_of_origin', 'lat_0': 'latitude_of_origin',
                                    'lon_0': 'central_meridian', 'k_0': 'scale_factor',
                                    'x_0': 'false_easting', 'y_0': 'false_northing'},
    'Hotine_Oblique_Mercator_Azimuth_Center': {'lat_0': 'latitude_of_center', 'lonc': 'longitude_of_center',
                                               'lon_0': 'longitude_of_center', 'alpha': 'azimuth',
                                               'gamma': 'rectified_grid_angle', 'k': 'scale_factor',
                                               'k_0': 'scale_factor', 'x_0': 'false_easting',
                                               'y_0': 'false_northing'},
    'Cassini_Soldner': {'lat_0': 'latitude_of_origin', 'lon_0': 'central_meridian',
                        'x_0': 'false_easting', 'y_0': 'false_northing'},
    'Oblique_Stereographic': {'lat_0': 'latitude_of_origin', 'lon_0': 'central_meridian',
                              'k': 'scale_factor', 'x_0': 'false_easting', 'y_0': 'false_northing'},
    'Mercator_1SP': {'lon_0': 'central_meridian', 'k': 'scale_factor', 'x_0': 'false_easting',
                     'y_0': 'false_northing'},
    'Polyconic': {'lat_0': 'latitude_of_origin', 'lon_0': 'central_meridian', 'x_0': 'false_easting',
                  'y_0': 'false_northing'},
    'New_Zealand_Map_Grid': {'lat_0': 'latitude_of_origin', 'lon_0': 'central_meridian',
                             'x_0': 'false_easting', 'y_0': 'false_northing'},
}
TOKEN_PARAMS['Transverse_Mercator_South_Orientated'] = TOKEN_PARAMS['Transverse_Mercator']
TOKEN_PARAMS['Lambert_Conformal_Conic_2SP_Belgium'] = TOKEN_PARAMS['Lambert_Conformal_Conic_2SP']
TOKEN_PARAMS['Hotine_Oblique_Mercator'] = TOKEN_PARAMS['Hotine_Oblique_Mercator_Azimuth_Center']


def disagreements(row):
    """The PROJ.4 projection values of a row that are not the 16-digit form of their WKT
    PARAMETER (false origin times the linear unit, angles in grads times 0.9 as doubles), and
    UTM zones whose PARAMETERs are not those of the zone."""
    proj4, wkt = row[4], row[5]
    method = re.search(r'PROJECTION\["(\w+)"\]', wkt)
    if not method:
        return []
    params = dict(re.findall(r'PARAMETER\["(\w+)",(-?[\d.]+)\]', wkt))
    unit = float(re.findall(r'UNIT\["[^"]+",([\d.]+),AUTHORITY\["EPSG","\d+"\]\]', wkt)[-1])
    grads = 'UNIT["grad",' in wkt
    bad = []
    zone = re.match(r'\+proj=utm \+zone=(\d+)( \+south)?', proj4)
    if zone:
        want = {'latitude_of_origin': 0, 'central_meridian': 6 * int(zone.group(1)) - 183,
                'scale_factor': 0.9996, 'false_easting': 500000 / unit,
                'false_northing': (10000000 if zone.group(2) else 0) / unit}
        for name, v in want.items():
            if abs(float(params.get(name, 'nan')) - v) > 1e-6 * max(1, abs(v)):
                bad.append(name)
        return bad
    table = TOKEN_PARAMS.get(method.group(1), {})
    for key, text in re.findall(r'\+(\w+)=(-?[\d.]+)(?= |$)', proj4):
        if key not in table:
            continue
        v = float(params[table[key]])
        if key in ('x_0', 'y_0'):
            v *= unit
        elif grads and key not in ('k', 'k_0'):
            v *= 0.01570796326794897 / 0.0174532925199433
        if text != '%.16g' % v:
            bad.append('%s=%s' % (key, text))
    return bad


class Checker:
    def __init__(self, rows, count, fillers):
        self.rows = rows
        self.count = count
        self.fillers = fillers
        self.failures = 0
        self.checks = 0
        self.filler_order = []
        self.bases = {}

    def fail(self, where, message):
        self.failures += 1
        print('FAIL %s: %s' % (where, message))

    def expect(self, where, got, want, what):
        self.checks += 1
        if got != want:
            self.fail(where, '%s: got %r, expected %r' % (what, got, want))

    def run_table(self, path):
        base = os.path.basename(path)
        keys = None
        self.bases = {}
        with open(path, encoding='utf-8') as f:
            lines = [l.rstrip('\n') for l in f]
        for number, line in enumerate(lines, 1):
            if not line or line.startswith('#'):
                continue
            where = '%s:%d' % (base, number)
            f = line.split('\t')
            kind = f[0]
            try:
                keys = self.run_line(where, kind, f[1:], keys)
            except (ValueError, IndexError, KeyError) as e:
                self.fail(where, 'cannot check %r: %s' % (line[:80], e))

    def dataset(self, keys, where):
        if keys is None:
            raise ValueError('no keys line before this one')
        return [self.rows[k] for k in keys if k in self.rows]

    def run_line(self, where, kind, a, keys):
        if kind == 'keys':
            keys = parse_set(a[0])
            missing = [k for k in keys if k not in self.rows]
            self.expect(where, missing, [], 'rows missing from spatial_ref_sys')
            for k in keys:
                if k in self.rows:
                    r = self.rows[k]
                    self.expect(where, (r[1], r[2]), ('epsg', k), 'authority of %d' % k)
            return keys
        if kind == 'filler':
            self.filler_order.append(a[0])
            got = self.fillers.get(a[0])
            if got is None:
                self.fail(where, 'no filler %s' % a[0])
            else:
                self.expect(where, got, keys, 'rows of %s' % a[0])
            return keys
        if kind == 'absent':
            present = [k for k in parse_set(a[0]) if k in self.rows]
            self.expect(where, present, [], 'codes that should have no row')
            return keys
        if kind == 'total':
            self.expect(where, len(self.dataset(keys, where)), int(a[0]), 'rows')
            return keys
        if kind in FIELDS:
            srid, text = int(a[0]), a[1]
            row = self.rows.get(srid)
            if row is None:
                self.fail(where, 'no row %d' % srid)
            else:
                self.expect(where, row[FIELDS[kind]], text, '%s of %d' % (kind, srid))
            return keys
        if kind == 'all':
            field, op, pattern = FIELDS[a[0]], a[1], a[2]
            misses = [k for k in parse_set(a[3]) if k in self.rows and not matches(self.rows[k][field], op, pattern)]
            self.expect(where, misses, [], 'rows whose %s does not %s %r' % (a[0], op, pattern))
            return keys
        if kind in ('count', 'rows'):
            field, op, pattern = FIELDS[a[0]], a[1], a[2]
            hits = [r[0] for r in self.dataset(keys, where) if matches(r[field], op, pattern)]
            if kind == 'count':
                self.expect(where, len(hits), int(a[3]), '%s %s %r' % (a[0], op, pattern))
            else:
                want = sorted(k for k in set(parse_set(a[3])) if k in set(keys))
                self.expect(where, hits, want, 'rows whose %s %s %r' % (a[0], op, pattern))
            return keys
        if kind == 'occurs':
            field = FIELDS[a[0]]
            n = sum(len(re.findall(a[1], r[field])) for r in self.dataset(keys, where))
            self.expect(where, n, int(a[2]), 'occurrences of %r' % a[1])
            return keys
        if kind == 'length':
            field, which, n = FIELDS[a[0]], a[1], int(a[2])
            rows = self.dataset(keys, where)
            lengths = [len(r[field]) for r in rows]
            best = min(lengths) if which == 'min' else max(lengths)
            self.expect(where, best, n, '%s length %s' % (a[0], which))
            if len(a) > 3 and a[3]:
                have = [r[0] for r in rows if len(r[field]) == best]
                for k in parse_set(a[3]):
                    self.expect(where, k in have, True, 'row %d among those of that length %s' % (k, have))
            return keys
        if kind == 'pieces':
            cut = proj4_pieces if a[0] == 'proj4' else wkt_pieces
            counts = [cut(r[FIELDS[a[0]]]) for r in self.dataset(keys, where)]
            if a[1] == 'total':
                self.expect(where, sum(counts), int(a[2]), '%s pieces in all' % a[0])
            else:
                self.expect(where, counts.count(int(a[1])), int(a[2]), 'rows with %s %s pieces' % (a[1], a[0]))
            return keys
        if kind == 'base':
            srid, base = int(a[0]), int(a[1])
            self.expect(where, geogcs_child(self.rows[srid][5]), self.rows[base][5], 'GEOGCS of %d' % srid)
            return keys
        if kind == 'geogcs':
            code = int(a[0])
            want = compose_geogcs(*a)
            row = self.rows.get(code)
            self.expect(where, row[5] if row else None, want, 'WKT of %d' % code)
            return keys
        if kind == 'inner':
            want = compose_geogcs(*a[1:])
            for k in parse_set(a[0]):
                if k in self.rows:
                    self.expect(where, geogcs_child(self.rows[k][5]), want, 'GEOGCS inside %d' % k)
            return keys
        if kind == 'same':
            field, srids, others = FIELDS[a[0]], parse_set(a[1]), parse_set(a[2])
            if len(srids) != len(others):
                raise ValueError('runs of different lengths')
            for k, o in zip(srids, others):
                want = self.rows[o][field]
                for old, new in zip(a[3::2], a[4::2]):
                    want = want.replace(old, new)
                if field == 5:  # each WKT closes with its own code
                    tail = 'AUTHORITY["EPSG","%d"]]' % o
                    if want.endswith(tail):
                        want = want[:-len(tail)] + 'AUTHORITY["EPSG","%d"]]' % k
                self.expect(where, self.rows[k][field], want, '%s of %d against %d' % (a[0], k, o))
            return keys
        if kind == 'in':
            row = self.rows.get(int(a[1]))
            self.expect(where, row is not None and a[2] in row[FIELDS[a[0]]], True,
                        '%s of %s holds %r' % (a[0], a[1], a[2]))
            return keys
        if kind == 'match':
            row = self.rows.get(int(a[1]))
            self.expect(where, row is not None and re.search(a[2], row[FIELDS[a[0]]]) is not None, True,
                        '%s of %s matches %r' % (a[0], a[1], a[2]))
            return keys
        if kind == 'innertext':
            for k in parse_set(a[0]):
                if k in self.rows:
                    self.expect(where, geogcs_child(self.rows[k][5]), a[1], 'GEOGCS inside %d' % k)
            return keys
        if kind == 'short':
            # WKT numbers written with 15 significant digits where 16 would end in 999999 or
            # 000001: the text differs from the 16-digit form of its own value.
            n = 0
            for r in self.dataset(keys, where):
                for num in re.findall(r'(?<=[,\[])-?\d+(?:\.\d+)?(?=[,\]])', r[5]):
                    sixteen = '%.16g' % float(num)
                    if sixteen != num and sixteen != '-' + num and not (num == '-0'):
                        n += 1
            self.expect(where, n, int(a[0]), 'WKT numbers in the 15-digit form')
            return keys
        if kind == 'numbers':
            # Every WKT number in the shortest of the 15- and 16-digit forms that reads back as
            # the same double; every PROJ.4 number outside "+towgs84=" in the 16-digit form.
            bad = []
            for r in self.dataset(keys, where):
                for num in re.findall(r'(?<=[,\[])-?\d+(?:\.\d+)?(?=[,\]])', r[5]):
                    v = float(num)
                    form = '%.15g' % v if float('%.15g' % v) == v else '%.16g' % v
                    if num not in (form, '-0'):
                        bad.append((r[0], num))
                for key, num in re.findall(r'\+(\w+)=(-?[\d.]+)(?= |$)', r[4]):
                    if key != 'towgs84' and num != '%.16g' % float(num):
                        bad.append((r[0], num))
            self.expect(where, bad[:5], [], 'numbers not in their form')
            return keys
        if kind == 'unique':
            seen, twice = set(), []
            for r in self.dataset(keys, where):
                v = r[FIELDS[a[0]]]
                if v in seen:
                    twice.append(r[0])
                seen.add(v)
            self.expect(where, twice, [], 'rows repeating an earlier %s' % a[0])
            return keys
        if kind == 'alike':
            field, srids, others = FIELDS[a[0]], parse_set(a[1]), parse_set(a[2])
            if len(srids) != len(others):
                raise ValueError('runs of different lengths')
            for k, o in zip(srids, others):
                self.expect(where, re.sub(a[3], '', self.rows[k][field]), re.sub(a[3], '', self.rows[o][field]),
                            '%s of %d against %d, but for %r' % (a[0], k, o, a[3]))
            return keys
        if kind == 'basetext':
            self.bases[a[0]] = (a[1], a[2])
            return keys
        if kind == 'bases':
            # Every row stands on one of the bases given so far: its GEOGCS is that base's text
            # and its PROJ.4 text carries that base's datum part.
            used = set()
            for r in self.dataset(keys, where):
                inner = geogcs_child(r[5]) or ''
                code = re.search(r'AUTHORITY\["EPSG","(\d+)"\]\]$', inner)
                base = self.bases.get(code.group(1)) if code else None
                if base is None:
                    self.fail(where, 'row %d stands on no listed base' % r[0])
                    continue
                used.add(code.group(1))
                self.expect(where, inner, base[0], 'GEOGCS of %d' % r[0])
                self.expect(where, ' %s ' % base[1] in r[4], True, 'datum part %r in %d' % (base[1], r[0]))
            self.expect(where, len(used), int(a[0]), 'bases in use')
            return keys
        if kind == 'agree':
            bad = [(r[0], d) for r in self.dataset(keys, where) for d in disagreements(r)]
            self.expect(where, bad[:5], [], 'PROJ.4 values against their WKT PARAMETERs')
            if len(a) > 0:
                self.expect(where, len(bad), 0, 'disagreements')
            return keys
        if kind == 'table':
            self.expect(where, self.count, int(a[0]), 'rows of spatial_ref_sys')
            return keys
        raise ValueError('unknown line kind %r' % kind)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    probe, folder = sys.argv[1], sys.argv[2]
    out = subprocess.run([probe, 'table'], capture_output=True, text=True, check=True).stdout
    lines = out.split('\n')
    count = int(lines[0].split('\t')[1])
    rows = {}
    for line in lines[1:]:
        if line:
            f = line.split('\t')
            f[0], f[2] = int(f[0]), int(f[2])
            rows[f[0]] = f
    fillers = {}
    out = subprocess.run([probe, 'fillers'], capture_output=True, text=True, check=True).stdout
    order = []
    for line in out.split('\n'):
        if line:
            f = line.split('\t')
            fillers[f[0]] = [int(x) for x in f[1:]]
            order.append(f[0])
    checker = Checker(rows, count, fillers)
    tables = sorted(glob.glob(os.path.join(folder, '*.tsv')))
    if not tables:
        raise SystemExit('no expectation tables in %s' % folder)
    for path in tables:
        checker.run_table(path)
    # Consecutive fillers cover consecutive, disjoint SRID ranges.
    for a, b in zip(order, order[1:]):
        checker.expect('order', fillers[a][-1] < fillers[b][0], True, '%s before %s' % (a, b))
    print('%d passed, %d failed' % (checker.checks - checker.failures, checker.failures))
    return 1 if checker.failures else 0


if __name__ == '__main__':
    sys.exit(main())
