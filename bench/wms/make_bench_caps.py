"""Writes a large WMS 1.1.1 capabilities document shaped like the largest one seen from a
public server: 1,018 layers under one root that lists 6,773 SRS, each layer with its own
SRS, boxes, styles and a long abstract; about 1.8 MB. Deterministic.

usage: make_bench_caps.py OUT [SCALE]   (SCALE copies of the layers: SCALE times the size)
"""
import random
import sys

rnd = random.Random(1018)
out = []
w = out.append
w('<?xml version="1.0" encoding="UTF-8"?>\n')
w('<WMT_MS_Capabilities version="1.1.1" xmlns:xlink="http://www.w3.org/1999/xlink">\n')
w('<Service><Name>OGC:WMS</Name><Title>Benchmark service</Title>'
  '<Abstract>A synthetic service of the size of a large national catalogue.</Abstract>'
  '<OnlineResource xlink:href="http://example.invalid/wms"/><MaxWidth>4096</MaxWidth><MaxHeight>4096</MaxHeight>'
  '</Service>\n')
w('<Capability><Request><GetCapabilities><Format>application/vnd.ogc.wms_xml</Format></GetCapabilities>\n')
w('<GetMap>' + "".join(f"<Format>{f}</Format>" for f in ("image/png", "image/jpeg", "image/gif", "image/tiff",
                                                         "image/png; mode=8bit", "application/x-pdf"))
  + '<DCPType><HTTP><Get><OnlineResource xlink:href="http://example.invalid/wms?"/></Get></HTTP></DCPType>'
  '</GetMap>\n')
w('<GetFeatureInfo><Format>text/xml</Format><Format>application/vnd.ogc.gml</Format>'
  '<DCPType><HTTP><Get><OnlineResource xlink:href="http://example.invalid/wms?"/></Get></HTTP></DCPType>'
  '</GetFeatureInfo></Request>\n')
w('<Layer><Title>Root of everything</Title>\n')
codes = list(range(2000, 2000 + 6773))
for c in codes:
    w(f'  <SRS>EPSG:{c}</SRS>\n')
w('  <LatLonBoundingBox minx="-180" miny="-90" maxx="180" maxy="90"/>\n')
words = ("river road forest boundary parcel height slope survey water rail station urban rural coast "
         "administrative cadastral historic geology soil landcover imagery orthophoto contour").split()
scale = int(sys.argv[2]) if len(sys.argv) > 2 else 1
for i in range(1017 * scale):
    name = f"layer_{i:04d}"
    title = " ".join(rnd.choice(words).capitalize() for _ in range(4))
    abstract = " ".join(rnd.choice(words) for _ in range(150))
    x, y = rnd.uniform(-170, 160), rnd.uniform(-80, 70)
    w(f'  <Layer queryable="{i % 2}"><Name>{name}</Name><Title>{title}</Title>\n')
    w(f'    <Abstract>{abstract}</Abstract>\n')
    w(f'    <SRS>EPSG:4326</SRS><SRS>EPSG:{rnd.choice(codes)}</SRS>\n')
    w(f'    <LatLonBoundingBox minx="{x:.6f}" miny="{y:.6f}" maxx="{x + 10:.6f}" maxy="{y + 10:.6f}"/>\n')
    w(f'    <BoundingBox SRS="EPSG:4326" minx="{x:.6f}" miny="{y:.6f}" maxx="{x + 10:.6f}" maxy="{y + 10:.6f}"/>\n')
    for s in range(1 + i % 3):
        w(f'    <Style><Name>style_{s}</Name><Title>Style {s} of {name}</Title></Style>\n')
    w('    <ScaleHint min="0" max="1000"/>\n  </Layer>\n')
w('</Layer></Capability></WMT_MS_Capabilities>\n')
with open(sys.argv[1], "w", encoding="utf-8") as f:
    f.write("".join(out))
