#!/usr/bin/python3
"""Builds the EPSG part of the reference-system catalogue.

Reads the pinned EPSG 8.4 sources (the PROJ init file with names and PROJ.4 texts, and the
EPSG CSV tables from which the WKT is composed), applies the verbatim rows of overrides.tsv
and writes one row per SRID to quorvex/srs/data/epsg.tsv:

    srid <TAB> auth_name <TAB> auth_srid <TAB> ref_sys_name <TAB> proj4text <TAB> srtext

Usage:
    make_epsg_table.py [--sources DIR] [--out FILE]     regenerate the table
    make_epsg_table.py --check [--sources DIR]          check the sources against their SHA256SUMS,
                                                        regenerate in memory and compare;
                                                        exit 0 same, 1 different or sources damaged

The sources are committed beside this script (tools/srs/sources/, with their provenance,
checksums and licences).

The rules, in the order they are applied (each one can be overruled row by row in
overrides.tsv):

  R1  Row set: every code 2000..32560 of the PROJ file, less geocentric ("+proj=geocent"),
      compound ("+geoidgrids", "+vunits") entries and 4326 (which the WGS 84 set holds).
  R2  Name: the "# " comment line above the code in the PROJ file.
  R3  PROJ.4: the text between "<code> " and "<>", trailing blanks trimmed.
  R4  WKT of a "+proj=longlat" entry: the GEOGCS of its code. Otherwise a PROJCS composed
      from pcs.csv (pcs.override.csv replacing rows): name, GEOGCS of the base, PROJECTION,
      PARAMETERs (METHODS below), linear UNIT, AXIS pair (axes_for), AUTHORITY.
  R5  GEOGCS: name from gcs.csv; DATUM name from the datum name (datum_wkt_name); SPHEROID with
      a in metres and the inverse flattening as given, else -1/(b/a - 1) (0 for a sphere);
      TOWGS84 copied from the "+towgs84=" of the base's own PROJ entry, or from DATUM_SHIFTS
      where that entry names "+datum="; PRIMEM in degrees; angular UNIT by code (inside a
      PROJCS the bases of PROJCS_ANGULAR_UNIT write 9122).
  R6  Angles in unit 9110 (D.MMSSsss) are decoded on the digit string and written in degrees,
      or in grads where the base geographic system counts in grads; lengths are scaled by
      their unit and divided by the CRS unit as printed; scale factors in ppm become 1 + v/1e6.
  R7  Numbers: "%.16g"; when that text is longer than 15 characters and ends in "999999" or
      "000001", "%.15g" instead; "-0" kept.
  R8  Check only (--problems lists the rows): every PROJ.4 number of a projected row is "%.16g"
      of the WKT value read back, times the unit for x_0 and y_0. The 20 rows on grad-based
      geographic systems differ (their WKT keeps grads); every other row agrees.
"""

import argparse
import csv
import hashlib
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
DEFAULT_OUT = os.path.join(ROOT, 'quorvex', 'srs', 'data', 'epsg.tsv')
DEFAULT_OVERRIDES = os.path.join(HERE, 'overrides.tsv')


DEFAULT_SOURCES = os.path.join(HERE, 'sources')


def damaged_sources(folder):
    """The files of SHA256SUMS that are missing or differ from their recorded digest."""
    bad = []
    with open(os.path.join(folder, 'SHA256SUMS'), encoding='utf-8') as f:
        for line in f:
            if not line.strip():
                continue
            digest, name = line.split(None, 1)
            name = name.strip().lstrip('*')
            try:
                with open(os.path.join(folder, name), 'rb') as g:
                    if hashlib.sha256(g.read()).hexdigest() != digest:
                        bad.append(name)
            except OSError:
                bad.append(name)
    return bad


# ----------------------------------------------------------------------------------- numbers

def fmt(v):
    """R7: the WKT number form."""
    s = '%.16g' % v
    if len(s) > 15 and (s.endswith('999999') or s.endswith('000001')):
        s = '%.15g' % v
    if 'e' in s:
        raise ValueError('number needs an exponent: %r' % v)
    return s


def fmt16(v):
    s = '%.16g' % v
    if 'e' in s:
        raise ValueError('number needs an exponent: %r' % v)
    return s


def sexagesimal(text):
    """R6: D.MMSSsss decoded on its digits (no float rounding of the minutes)."""
    t = text.strip()
    neg = t.startswith('-')
    if neg or t.startswith('+'):
        t = t[1:]
    if '.' in t:
        d, frac = t.split('.', 1)
    else:
        d, frac = t, ''
    frac = (frac + '0000')
    mm = int(frac[0:2])
    ss = float(frac[2:4] + '.' + (frac[4:] or '0'))
    v = int(d or '0') + mm / 60.0 + ss / 3600.0
    return -v if neg else v


# ------------------------------------------------------------------------------------ tables

def read_csv(path):
    with open(path, newline='', encoding='utf-8') as f:
        rows = [r for r in csv.reader(f)]
    head = [h.strip() for h in rows[0]]
    out = []
    for r in rows[1:]:
        if not r or r[0].startswith('#'):
            continue
        out.append(dict(zip(head, r)))
    return out


def read_proj_file(path):
    """code -> (name, proj4 text)."""
    entries = {}
    name = None
    with open(path, encoding='utf-8') as f:
        for line in f:
            line = line.rstrip('\n')
            if line.startswith('# '):
                name = line[2:]
                continue
            m = re.match(r'^<(\d+)> (.*)<>\s*$', line)
            if m:
                entries[int(m.group(1))] = (name, m.group(2).rstrip(' '))
                name = None
    return entries


class Sources:
    def __init__(self, d):
        csvd = os.path.join(d, 'geotiff-csv-8.4')
        self.proj = read_proj_file(os.path.join(d, 'proj-epsg-8.4.txt'))
        self.pcs = {int(r['COORD_REF_SYS_CODE']): r for r in read_csv(os.path.join(csvd, 'pcs.csv'))}
        for r in read_csv(os.path.join(csvd, 'pcs.override.csv')):
            self.pcs[int(r['COORD_REF_SYS_CODE'])] = r
        self.gcs = {int(r['COORD_REF_SYS_CODE']): r for r in read_csv(os.path.join(csvd, 'gcs.csv'))}
        self.ellipsoid = {int(r['ellipsoid_code']): r for r in read_csv(os.path.join(csvd, 'ellipsoid.csv'))}
        self.pm = {int(r['prime_meridian_code']): r for r in read_csv(os.path.join(csvd, 'prime_meridian.csv'))}
        self.uom = {int(r['uom_code']): r for r in read_csv(os.path.join(csvd, 'unit_of_measure.csv'))}
        self.axes = {}
        for r in read_csv(os.path.join(csvd, 'coordinate_axis.csv')):
            self.axes.setdefault(int(r['coord_sys_code']), []).append(r)
        for v in self.axes.values():
            v.sort(key=lambda r: int(r['coord_axis_order']))


# ------------------------------------------------------------------------------------- units

# Angular units of a GEOGCS: name and size (from pi itself, not the truncated pi of the CSV).
ANGULAR_UNITS = {
    9102: ('degree', math.pi / 180), 9122: ('degree', math.pi / 180),
    9108: ('degree', math.pi / 180), 9110: ('degree', math.pi / 180),
    9105: ('grad', math.pi / 200),
}


def uom_factor(src, code):
    """Metres (or unity) per unit, from the CSV's factor_b / factor_c."""
    r = src.uom[code]
    return float(r['factor_b']) / float(r['factor_c'])


def angle_degrees(src, value_text, uom):
    if uom == 9110:
        return sexagesimal(value_text)
    v = float(value_text)
    if uom in (9102, 9122):
        return v
    if uom == 9105:
        return v * 0.9
    if uom == 9104:
        return v / 3600.0
    raise ValueError('angle unit %d' % uom)


# ------------------------------------------------------------------------------------ datums

# "+datum=" names of the PROJ file and the shift their WKT carries (None: no TOWGS84 node).
DATUM_SHIFTS = {
    'WGS84': None, 'NAD27': None,
    'NAD83': '0,0,0,0,0,0,0',
    'GGRS87': '-199.87,74.79,246.62,0,0,0,0',
    'OSGB36': '446.448,-125.157,542.06,0.15,0.247,0.842,-20.489',
    'carthage': '-263,6,431,0,0,0,0',
    'hermannskogel': '577.326,90.129,463.919,5.137,1.474,5.297,2.4232',
    'ire65': '482.5,-130.6,564.6,-1.042,-0.214,-0.631,8.15',
    'nzgd49': '59.47,-5.04,187.44,0.47,-0.1,1.024,-4.5993',
    'potsdam': '598.1,73.7,418.2,0.202,0.045,-2.455,6.7',
}

DATUM_RENAMES = {
    'World_Geodetic_System_1984': 'WGS_1984',
    'World_Geodetic_System_1972': 'WGS_1972',
    'WGS_72_Transit_Broadcast_Ephemeris': 'WGS_1972_Transit_Broadcast_Ephemeris',
    'Militar_Geographische_Institut': 'Militar_Geographische_Institute',
}


def datum_wkt_name(name):
    s = ''.join(c if (c.isascii() and c.isalnum()) or c == '+' else '_' for c in name)
    s = re.sub('_+', '_', s).strip('_')
    return DATUM_RENAMES.get(s, s)


def proj_token(text, key):
    m = re.search(r'(?:^| )\+' + re.escape(key) + r'=(\S+)', text)
    return m.group(1) if m else None


class Problems(list):
    def note(self, code, msg):
        self.append('%d: %s' % (code, msg))


# -------------------------------------------------------------------------------------- WKT

def q(s):
    return '"' + s + '"'


def authority(code):
    return 'AUTHORITY["EPSG","%d"]' % code


# Bases whose angular unit a PROJCS writes as 9122 although their own GEOGCS row says 9108,
# as the datasets' texts of the systems on them show (2036-2038, 2139-2153, 2191, 2292, 2550).
PROJCS_ANGULAR_UNIT = {4125: 9122, 4140: 9122, 4185: 9122}


def geogcs_wkt(src, code, problems, inside_projcs=False):
    g = src.gcs.get(code)
    if g is None:
        raise KeyError('no geographic system %d' % code)
    e = src.ellipsoid[int(g['ELLIPSOID_CODE'])]
    ef = 1.0 if int(e['uom_code']) == 9001 else uom_factor(src, int(e['uom_code']))
    a = float(e['semi_major_axis']) * ef
    if e['inv_flattening'].strip():
        rf = float(e['inv_flattening'])
    else:
        b = float(e['semi_minor_axis']) * ef
        rf = 0.0 if b == a else -1.0 / (b / a - 1.0)
    spheroid = 'SPHEROID[%s,%s,%s,%s]' % (q(e['ellipsoid_name']), fmt(a), fmt(rf),
                                          authority(int(e['ellipsoid_code'])))
    towgs = None
    entry = src.proj.get(code)
    if entry is not None:
        towgs = proj_token(entry[1], 'towgs84')
        dat = proj_token(entry[1], 'datum')
        if towgs is None and dat is not None:
            towgs = DATUM_SHIFTS[dat]
    else:
        problems.note(code, 'base geographic system is not in the PROJ file; no TOWGS84')
    datum = 'DATUM[%s,%s,%s%s]' % (q(datum_wkt_name(g['DATUM_NAME'])), spheroid,
                                   'TOWGS84[%s],' % towgs if towgs else '',
                                   authority(int(g['DATUM_CODE'])))
    p = src.pm[int(g['PRIME_MERIDIAN_CODE'])]
    lon = angle_degrees(src, p['greenwich_longitude'], int(p['uom_code']))
    primem = 'PRIMEM[%s,%s,%s]' % (q(p['prime_meridian_name']), fmt(lon),
                                   authority(int(p['prime_meridian_code'])))
    ucode = int(g['UOM_CODE'])
    if inside_projcs:
        ucode = PROJCS_ANGULAR_UNIT.get(code, ucode)
    uname, usize = ANGULAR_UNITS[ucode]
    unit = 'UNIT[%s,%s,%s]' % (q(uname), fmt(usize), authority(ucode))
    return 'GEOGCS[%s,%s,%s,%s,%s]' % (q(g['COORD_REF_SYS_NAME']), datum, primem, unit,
                                      authority(code))


# Projection methods: EPSG method code -> (WKT name, [(WKT parameter, EPSG parameter code)]).
# A parameter code None stands for a constant given in CONSTANT_PARAMETERS.
TM = [('latitude_of_origin', 8801), ('central_meridian', 8802), ('scale_factor', 8805),
      ('false_easting', 8806), ('false_northing', 8807)]
CONIC_2SP = [('standard_parallel_1', 8823), ('standard_parallel_2', 8824),
             ('latitude_of_origin', 8821), ('central_meridian', 8822),
             ('false_easting', 8826), ('false_northing', 8827)]
METHODS = {
    9807: ('Transverse_Mercator', TM),
    9808: ('Transverse_Mercator_South_Orientated', TM),
    9801: ('Lambert_Conformal_Conic_1SP', TM),
    9802: ('Lambert_Conformal_Conic_2SP', CONIC_2SP),
    9803: ('Lambert_Conformal_Conic_2SP_Belgium', CONIC_2SP),
    9809: ('Oblique_Stereographic', TM),
    9810: ('Polar_Stereographic', TM),
    9829: ('Polar_Stereographic', [('latitude_of_origin', 8832), ('central_meridian', 8833),
                                   ('scale_factor', None), ('false_easting', 8806),
                                   ('false_northing', 8807)]),
    9806: ('Cassini_Soldner', [('latitude_of_origin', 8801), ('central_meridian', 8802),
                               ('false_easting', 8806), ('false_northing', 8807)]),
    9818: ('Polyconic', [('latitude_of_origin', 8801), ('central_meridian', 8802),
                         ('false_easting', 8806), ('false_northing', 8807)]),
    9811: ('New_Zealand_Map_Grid', [('latitude_of_origin', 8801), ('central_meridian', 8802),
                                    ('false_easting', 8806), ('false_northing', 8807)]),
    9820: ('Lambert_Azimuthal_Equal_Area', [('latitude_of_center', 8801),
                                            ('longitude_of_center', 8802),
                                            ('false_easting', 8806), ('false_northing', 8807)]),
    9822: ('Albers_Conic_Equal_Area', [('standard_parallel_1', 8823),
                                       ('standard_parallel_2', 8824),
                                       ('latitude_of_center', 8821),
                                       ('longitude_of_center', 8822),
                                       ('false_easting', 8826), ('false_northing', 8827)]),
    9812: ('Hotine_Oblique_Mercator', [('latitude_of_center', 8811),
                                       ('longitude_of_center', 8812), ('azimuth', 8813),
                                       ('rectified_grid_angle', 8814), ('scale_factor', 8815),
                                       ('false_easting', 8806), ('false_northing', 8807)]),
    9815: ('Hotine_Oblique_Mercator_Azimuth_Center',
           [('latitude_of_center', 8811), ('longitude_of_center', 8812), ('azimuth', 8813),
            ('rectified_grid_angle', 8814), ('scale_factor', 8815),
            ('false_easting', 8816), ('false_northing', 8817)]),
    9819: ('Krovak', [('latitude_of_center', 8811), ('longitude_of_center', 8833),
                      ('azimuth', 1036), ('pseudo_standard_parallel_1', 8818),
                      ('scale_factor', 8819), ('false_easting', 8806),
                      ('false_northing', 8807)]),
    1027: ('Lambert_Azimuthal_Equal_Area', [('latitude_of_center', 8801),
                                            ('longitude_of_center', 8802),
                                            ('false_easting', 8806), ('false_northing', 8807)]),
    1041: ('Krovak', [('latitude_of_center', 8811), ('longitude_of_center', 8833),
                      ('azimuth', 1036), ('pseudo_standard_parallel_1', 8818),
                      ('scale_factor', 8819), ('false_easting', 8806),
                      ('false_northing', 8807)]),
    9817: ('Lambert_Conformal_Conic_1SP', TM),
    9804: ('Mercator_1SP', [('central_meridian', 8802), ('scale_factor', 8805),
                            ('false_easting', 8806), ('false_northing', 8807)]),
    9805: ('Mercator_2SP', [('standard_parallel_1', 8823), ('central_meridian', 8802),
                            ('false_easting', 8806), ('false_northing', 8807)]),
    9834: ('Cylindrical_Equal_Area', [('standard_parallel_1', 8823), ('central_meridian', 8802),
                                      ('false_easting', 8806), ('false_northing', 8807)]),
    9835: ('Cylindrical_Equal_Area', [('standard_parallel_1', 8823), ('central_meridian', 8802),
                                      ('false_easting', 8806), ('false_northing', 8807)]),
    1028: ('Equirectangular', [('latitude_of_origin', 8823), ('central_meridian', 8802),
                               ('false_easting', 8806), ('false_northing', 8807)]),
    1029: ('Equirectangular', [('latitude_of_origin', 8823), ('central_meridian', 8802),
                               ('false_easting', 8806), ('false_northing', 8807)]),
    9842: ('Equirectangular', [('latitude_of_origin', 8823), ('central_meridian', 8802),
                               ('false_easting', 8806), ('false_northing', 8807)]),
    9823: ('Equirectangular', [('latitude_of_origin', 8801), ('central_meridian', 8802),
                               ('false_easting', 8806), ('false_northing', 8807)]),
}
CONSTANT_PARAMETERS = {'scale_factor': 1.0}

LENGTH_PARAMETERS = {8806, 8807, 8816, 8817, 8826, 8827}
SCALE_PARAMETERS = {8805, 8815, 8819}

# Axis names by abbreviation; any other abbreviation is its own name.
AXIS_NAMES = {'E': 'Easting', 'N': 'Northing'}
AXIS_DIRECTIONS = {'east': 'EAST', 'north': 'NORTH', 'west': 'WEST', 'south': 'SOUTH'}


def axes_for(src, cs_code):
    """AXIS nodes of a projected system, or '' when it carries none.

    Systems whose first axis points north (northing before easting) carry no AXIS pair;
    axes given as meridians ("North along 90°E") take EAST for an easting and NORTH for a
    northing."""
    axes = src.axes.get(cs_code)
    if not axes or len(axes) != 2:
        return ''
    first = axes[0]
    if first['coord_axis_orientation'] == 'north' or (
            first['coord_axis_name_code'] == '9907'):
        return ''
    out = []
    for a in axes:
        name = AXIS_NAMES.get(a['coord_axis_abbreviation'], a['coord_axis_abbreviation'])
        o = a['coord_axis_orientation']
        d = AXIS_DIRECTIONS.get(o)
        if d is None:
            d = 'EAST' if a['coord_axis_name_code'] == '9906' else 'NORTH'
        out.append('AXIS[%s,%s]' % (q(name), d))
    return ','.join(out) + ','


def linear_unit(src, code):
    r = src.uom[code]
    return r['unit_of_meas_name'], uom_factor(src, code)


def projcs_wkt(src, code, name, problems):
    p = src.pcs[code]
    method = int(p['COORD_OP_METHOD_CODE'])
    if method not in METHODS:
        raise KeyError('method %d of %d has no WKT form' % (method, code))
    wname, plist = METHODS[method]
    ucode = int(p['UOM_CODE'])
    uname, usize = linear_unit(src, ucode)
    printed_usize = float(fmt(usize))
    values = {}
    for i in range(1, 8):
        pc = p.get('PARAMETER_CODE_%d' % i, '').strip()
        if pc:
            values[int(pc)] = (p['PARAMETER_VALUE_%d' % i].strip(),
                               int(p['PARAMETER_UOM_%d' % i]))
    base = int(p['SOURCE_GEOGCRS_CODE'])
    base_unit = int(src.gcs[base]['UOM_CODE'])
    params = []
    for key, pc in plist:
        if pc is None:
            v = CONSTANT_PARAMETERS[key]
        else:
            if pc not in values:
                raise KeyError('%d lacks parameter %d' % (code, pc))
            text, pu = values[pc]
            if pc in LENGTH_PARAMETERS:
                v = float(text) * uom_factor(src, pu) / printed_usize
            elif pc in SCALE_PARAMETERS:
                v = float(text)
                if pu == 9202:
                    v = 1.0 + v / 1e6
            elif base_unit == 9105:
                # A system on a grad-based geographic system keeps its angles in grads.
                v = float(text) if pu == 9105 else angle_degrees(src, text, pu) / 0.9
            else:
                v = angle_degrees(src, text, pu)
        params.append('PARAMETER[%s,%s]' % (q(key), fmt(v)))
    return 'PROJCS[%s,%s,PROJECTION[%s],%s,UNIT[%s,%s,%s],%s%s]' % (
        q(name), geogcs_wkt(src, base, problems, inside_projcs=True), q(wname), ','.join(params), q(uname),
        fmt(usize), authority(ucode), axes_for(src, int(p['COORD_SYS_CODE'])), authority(code))


# ------------------------------------------------------------ PROJ.4 against WKT (a check)

# WKT parameter -> PROJ.4 key, by method; a parameter without a key is not compared.
PROJ4_KEYS = {
    'latitude_of_origin': 'lat_0', 'latitude_of_center': 'lat_0',
    'central_meridian': 'lon_0', 'longitude_of_center': 'lon_0',
    'standard_parallel_1': 'lat_1', 'standard_parallel_2': 'lat_2',
    'scale_factor': 'k', 'false_easting': 'x_0', 'false_northing': 'y_0',
}


def proj4_disagreements(code, proj4, wkt):
    """Numbers of a PROJ.4 text that are not "%.16g" of the WKT value read back (times the
    unit for x_0 and y_0). Only reported by --problems: the PROJ file's texts are kept."""
    if not wkt.startswith('PROJCS[') or '+proj=utm' in proj4:
        return []
    unit = float(re.findall(r'UNIT\["[^"]*",([-0-9.]+)', wkt)[-1])
    tokens = dict(t[1:].split('=', 1) for t in proj4.split() if '=' in t)
    out = []
    for key, value in re.findall(r'PARAMETER\["([a-z_0-9]+)",([-0-9.]+)\]', wkt):
        pkey = PROJ4_KEYS.get(key)
        if pkey == 'k' and 'k' not in tokens:
            pkey = 'k_0'
        if pkey is None or pkey not in tokens:
            continue
        v = float(value) * (unit if pkey in ('x_0', 'y_0') else 1.0)
        if pkey in ('lat_0', 'lat_1') and '+proj=stere' in proj4 or '+proj=merc' in proj4:
            continue
        if tokens[pkey] != fmt16(v):
            out.append('%d: +%s=%s, the WKT gives %s' % (code, pkey, tokens[pkey], fmt16(v)))
    return out


# ------------------------------------------------------------------------------------ table

def selected_codes(src):
    """R1."""
    out = []
    for code, (name, text) in sorted(src.proj.items()):
        if not 2000 <= code <= 32560 or code == 4326:
            continue
        if '+proj=geocent' in text or '+geoidgrids' in text or '+vunits' in text:
            continue
        out.append(code)
    return out


def read_overrides(path):
    rows = {}
    if not os.path.exists(path):
        return rows
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if not line or line.startswith('#'):
                continue
            fields = line.split('\t')
            if len(fields) != 6:
                raise ValueError('%s:%d: expected 6 tab-separated fields' % (path, n))
            rows[int(fields[0])] = fields
    return rows


def build_rows(src, overrides, problems):
    rows = []
    for code in selected_codes(src):
        name, proj4 = src.proj[code]
        o = overrides.get(code)
        if o is not None and '=' not in o:
            rows.append(list(o))
            continue
        if '+proj=longlat' in proj4.split(' ')[0]:
            wkt = geogcs_wkt(src, code, problems)
        elif code in src.pcs:
            wkt = projcs_wkt(src, code, name, problems)
        else:
            if code not in overrides:
                raise KeyError('%d: no pcs.csv row and no override' % code)
            wkt = None
        row = [str(code), 'epsg', str(code), name, proj4, wkt]
        if wkt is not None:
            for p in proj4_disagreements(code, proj4, wkt):
                problems.append(p)
        if o is not None:
            row = [o[i] if o[i] != '=' else row[i] for i in range(6)]
        rows.append(row)
    unknown = set(overrides) - {int(r[0]) for r in rows}
    if unknown:
        raise KeyError('overrides for codes outside the row set: %s' % sorted(unknown))
    for r in rows:
        for f in r:
            if f is None or '\t' in f or '\n' in f or f == '':
                raise ValueError('row %s: empty field or tab/newline in a text' % r[0])
    return rows


def render(rows):
    head = ('# EPSG dataset 8.4 rows of the reference-system catalogue; generated by '
            'tools/srs/make_epsg_table.py, do not edit.\n'
            '# srid\tauth_name\tauth_srid\tref_sys_name\tproj4text\tsrtext\n')
    return head + ''.join('\t'.join(r) + '\n' for r in rows)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--sources', default=None)
    ap.add_argument('--overrides', default=DEFAULT_OVERRIDES)
    ap.add_argument('--out', default=DEFAULT_OUT)
    ap.add_argument('--check', action='store_true')
    ap.add_argument('--problems', action='store_true', help='list rows the rules flag')
    args = ap.parse_args()
    sources = args.sources or DEFAULT_SOURCES
    if not os.path.isfile(os.path.join(sources, 'proj-epsg-8.4.txt')):
        print('FAIL: reference-system sources not found in %s' % sources)
        return 1 if args.check else 2
    if os.path.isfile(os.path.join(sources, 'SHA256SUMS')):
        bad = damaged_sources(sources)
        if bad:
            print('FAIL: sources differ from their SHA256SUMS: %s' % ', '.join(bad))
            return 1
    src = Sources(sources)
    problems = Problems()
    rows = build_rows(src, read_overrides(args.overrides), problems)
    text = render(rows)
    if args.problems:
        for p in problems:
            print(p)
    if args.check:
        with open(args.out, encoding='utf-8') as f:
            old = f.read()
        if old == text:
            print('OK: %s matches its sources (%d rows)' % (args.out, len(rows)))
            return 0
        a = old.splitlines()
        b = text.splitlines()
        shown = 0
        for i in range(max(len(a), len(b))):
            la = a[i] if i < len(a) else '<missing>'
            lb = b[i] if i < len(b) else '<missing>'
            if la != lb:
                print('line %d differs:\n  committed:   %s\n  regenerated: %s' % (i + 1, la, lb))
                shown += 1
                if shown == 10:
                    break
        print('FAIL: %s differs from what its sources give' % args.out)
        return 1
    tmp = args.out + '.tmp'
    with open(tmp, 'w', encoding='utf-8', newline='\n') as f:
        f.write(text)
    os.replace(tmp, args.out)
    print('wrote %d rows to %s' % (len(rows), args.out))
    return 0


if __name__ == '__main__':
    sys.exit(main())
