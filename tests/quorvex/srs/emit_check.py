#!/usr/bin/python3
"""Checks how the filler generator cuts texts into pieces, against the published cuts and
piece counts of the datasets, and that the generated units hold the table's texts whole."""

import collections
import os
import re
import subprocess
import sys
import tempfile

ROOT = os.environ.get('ORVANTA_SOURCE_DIR') or os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.dirname(os.path.abspath(__file__)))))
sys.path.insert(0, os.path.join(ROOT, 'tools', 'srs'))
import emit_fillers  # noqa: E402

TABLE = os.path.join(ROOT, 'quorvex', 'srs', 'data', 'epsg.tsv')
sys.path.insert(0, os.path.join(ROOT, 'tests'))
from testlib import check, failures  # noqa: E402


rows = {r[0]: r for r in emit_fillers.read_table(TABLE)}

# The published cut of 32201 ("WGS 72 / UTM zone 1N").
check(emit_fillers.cut_proj4(rows[32201][2]) == [
    '+proj=utm +zone=1 +ellps=WGS72 +towgs84=0,0,4.5,0,0,0.55', '4,0.2263 +units=m +no_defs'],
    '32201 PROJ.4 pieces')
wkt = emit_fillers.cut_wkt(rows[32201][3])
check(wkt[4] == 'HORITY["EPSG","8901"]],UNIT["degree",0.01745329251', '32201 WKT piece 4')
check(wkt[5] == '99433,AUTHORITY["EPSG","9122"]],AUTHORITY["EPSG","', '32201 WKT piece 5 (57 units)')
check(wkt[6] == '4322"]],PROJECTION["Transverse_Mercator"],PARAMETER["', '32201 WKT piece 6 (57 units)')
check(wkt[12] == '32201"]]' and len(wkt) == 13, '32201 WKT last piece')
check(emit_fillers.cut_proj4(rows[2628][2]) == [
    '+proj=tmerc +lat_0=0 +lon_0=156 +k=1 +x_0=500000 +y_0=0 ',
    '+ellps=krass +towgs84=23.92,-141.27,-80.9,-0,0.35,0.82,-', '0.12 +units=m +no_defs'],
    '2628 PROJ.4 pieces')
check(emit_fillers.cut_proj4(rows[2001][2])[2] == '0,0 +units=m +no_defs', '2001 third piece')
check(len(emit_fillers.cut_proj4(rows[32112][2])) == 2, '112 characters give two pieces')
check(len(emit_fillers.cut_proj4(rows[2764][2])) == 3, '168 characters give three pieces')
check(len(emit_fillers.cut_wkt(rows[32099][3])) == 15, '32099 WKT in 15 pieces')
p41 = emit_fillers.cut_proj4(rows[2641][2])
check(p41[1].endswith('-0') and p41[2].startswith('.22'), '2641 pieces cut inside a number')


def units(piece):
    return sum(2 if c == '"' else 1 for c in piece)


for r in rows.values():
    pp, wp = emit_fillers.cut_proj4(r[2]), emit_fillers.cut_wkt(r[3])
    if ''.join(pp) != r[2] or ''.join(wp) != r[3]:
        check(False, '%d: pieces do not join to the text' % r[0])
    if any(len(p) != 56 for p in pp[:-1]) or any(units(p) not in (56, 57) for p in wp[:-1]):
        check(False, '%d: a piece that is not the last one is not full' % r[0])

# Piece totals per filler of the SRIDs 31467-32560 dataset.
codes = sorted(rows)
chunks = [codes[i:i + 101] for i in range(0, len(codes), 101)]
totals = {c[0]: (sum(len(emit_fillers.cut_proj4(rows[k][2])) for k in c),
                 sum(len(emit_fillers.cut_wkt(rows[k][3])) for k in c)) for c in chunks}
for first, want in {31467: (260, 1410), 32057: (250, 1367), 32205: (202, 1313),
                    32346: (202, 1313), 32527: (68, 442)}.items():
    check(totals.get(first) == want, 'filler from %d: pieces %s, not %s' % (first, totals.get(first), want))


def per_row(lo, hi, cut, field):
    return dict(collections.Counter(len(cut(rows[k][field])) for k in codes if lo <= k <= hi))


check(per_row(2000, 2627, emit_fillers.cut_proj4, 2) == {1: 12, 2: 163, 3: 410, 4: 20, 5: 1},
      'PROJ.4 pieces per row, 2000-2627')
check(per_row(2000, 2627, emit_fillers.cut_wkt, 3) == {11: 22, 12: 139, 13: 338, 14: 60, 15: 45, 16: 2},
      'WKT pieces per row, 2000-2627')
check(per_row(2628, 2728, emit_fillers.cut_proj4, 2) == {3: 101}, 'PROJ.4 pieces, 2628-2728')
check(per_row(2628, 2728, emit_fillers.cut_wkt, 3) == {13: 101}, 'WKT pieces, 2628-2728')
check(per_row(2729, 2829, emit_fillers.cut_proj4, 2) == {3: 91, 4: 10}, 'PROJ.4 pieces, 2729-2829')
check(per_row(2729, 2829, emit_fillers.cut_wkt, 3) == {13: 51, 14: 25, 15: 25}, 'WKT pieces, 2729-2829')
check(per_row(31467, 32560, emit_fillers.cut_proj4, 2) == {2: 334, 3: 102, 4: 2},
      'PROJ.4 pieces, 31467-32560')
check(per_row(31467, 32560, emit_fillers.cut_wkt, 3) == {13: 319, 14: 87, 15: 32}, 'WKT pieces, 31467-32560')

# The generated units give back every row whole: rebuild the texts from their literals.
names = ['fill_srs_%d_%d' % (c[0], c[-1]) for c in chunks]
with tempfile.TemporaryDirectory() as out:
    tool = os.path.join(ROOT, 'tools', 'srs', 'emit_fillers.py')
    subprocess.run([sys.executable, tool, TABLE, out], check=True)
    check(sorted(os.listdir(out)) == sorted([n + '.cpp' for n in names] + ['fillers.inc']),
          'one unit per filler and the list')
    listed = subprocess.run([sys.executable, tool, '--names', TABLE], check=True, capture_output=True, text=True)
    check(listed.stdout.split(';') == names, 'the build is told the units in order')
    with open(os.path.join(out, 'fillers.inc'), encoding='utf-8') as f:
        entries = re.findall(r'^QUORVEX_SRS_DATASET_FILLER\((\w+), (\d+), (\d+), (\d+)\)$', f.read(), re.M)
    check(entries == [(n, str(c[0]), str(c[-1]), str(len(c))) for n, c in zip(names, chunks)],
          'the list names each unit with its range and row count')
    rebuilt = 0
    for n in names:
        with open(os.path.join(out, n + '.cpp'), encoding='utf-8') as f:
            src = f.read()
        body = src[src.index('kPieces[] = {'):src.index('};', src.index('kPieces[] = {'))]
        texts, cur = [], []
        for m in re.finditer(r'^    ("(?:[^"\\]|\\.)*"|nullptr),$', body, re.M):
            if m.group(1) == 'nullptr':
                texts.append(''.join(cur))
                cur = []
            else:
                cur.append(re.sub(r'\\(.)', r'\1', m.group(1)[1:-1]))
        ids = [int(x) for x in re.findall(r'^    \{(\d+), ', src, re.M)]
        for i, code in enumerate(ids):
            if texts[2 * i] != rows[code][2] or texts[2 * i + 1] != rows[code][3]:
                check(False, '%d: generated pieces differ from the table' % code)
            rebuilt += 1
    check(rebuilt == len(rows), 'rebuilt %d rows of %d' % (rebuilt, len(rows)))

print('%d failures' % len(failures))
sys.exit(1 if failures else 0)
