"""ExportDXF with hostile layer and label texts, read back by python3-ezdxf in strict mode
(ezdxf.readfile, no recovery): no structure error, every entity there, the names as
documented (each control character written as a blank), non-ASCII names decoded as written
by ezdxf's defaults (the drawing declares its version and code page).

The extension runs with QUORVEX_SECURITY=relaxed, which registers ExportDXF."""
import os
import tempfile

from testlib import Report, connect, import_or_skip

(ezdxf,) = import_or_skip("python3-ezdxf", "ezdxf")

HOSTILE = [
    ("plain", "plain"),
    ("cr\rhere", "cr here"),
    ("lf\nhere", "lf here"),
    ("ends\r\n  0\r\nEOF\r\n", "ends    0  EOF  "),
    ("tab\there", "tab here"),
    ("nul\x00here", "nul here"),
    ("caf\u00e9 \u0431\u0435\u0442\u0430 \u20ac", "caf\u00e9 \u0431\u0435\u0442\u0430 \u20ac"),
    ("\x7fdel\x01", " del "),
]


def main():
    report = Report()
    os.environ["QUORVEX_SECURITY"] = "relaxed"
    con = connect(init=False)
    con.execute("CREATE TABLE t(layer TEXT, label TEXT, geom BLOB)")
    for i, (text, _) in enumerate(HOSTILE):
        # A labelled point (a TEXT entity) and a line (a POLYLINE) on the hostile layer.
        con.execute("INSERT INTO t VALUES (?, ?, MakePoint(?, ?))", (text, text, i, -i))
        con.execute("INSERT INTO t VALUES (?, NULL, GeomFromText(?))", (text, "LINESTRING(%d 0, %d 1)" % (i, i + 1)))
    with tempfile.TemporaryDirectory() as tmp:
        done = con.execute("SELECT ExportDXF(?, 'drawing', 'SELECT layer, label, geom FROM t', 'layer', 'geom',"
                           " 'label', NULL, NULL, NULL)", (tmp,)).fetchone()[0]
        report.check(done == 1, "ExportDXF returned %r" % done)
        path = os.path.join(tmp, "drawing.dxf")
        try:
            doc = ezdxf.readfile(path)
        except Exception as e:  # a structure error of any kind
            report.check(False, "ezdxf.readfile: %s" % e)
            report.finish()
        report.check(doc.dxfversion == "AC1021", "drawing version %s" % doc.dxfversion)
        msp = doc.modelspace()
        texts = msp.query("TEXT")
        lines = msp.query("POLYLINE")
        report.check(len(texts) == len(HOSTILE) and len(lines) == len(HOSTILE),
                     "%d TEXT and %d POLYLINE entities for %d rows each" % (len(texts), len(lines), len(HOSTILE)))
        layers = {layer.dxf.name for layer in doc.layers}
        for i, (_, written) in enumerate(HOSTILE):
            report.check(written in layers, "layer %r among %r" % (written, sorted(layers)))
            match = [t for t in texts if t.dxf.insert.x == i]
            report.check(len(match) == 1 and match[0].dxf.text == written and match[0].dxf.layer == written,
                         "label of row %d: %r" % (i, [(t.dxf.text, t.dxf.layer) for t in match]))
            poly = [p for p in lines if p.vertices and p.vertices[0].dxf.location.x == i]
            report.check(len(poly) == 1 and poly[0].dxf.layer == written, "line of row %d" % i)
    report.finish()


if __name__ == "__main__":
    main()
