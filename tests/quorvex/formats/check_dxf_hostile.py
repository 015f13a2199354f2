"""ExportDXF with hostile layer and label texts, read back by python3-ezdxf in strict mode
(ezdxf.readfile, no recovery): no structure error, every entity there, the names as
documented (each control character written as a blank), non-ASCII names decoded as written
by ezdxf's defaults (the drawing declares its version and code page).

Then each character DXF forbids in a layer name, on a point, a line, a polygon and a labelled
point: ezdxf.readfile succeeds, its audit finds nothing to report or fix, the layer holds '_'
in its place and the label keeps it.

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
        audit = doc.audit()
        report.check(not audit.errors and not audit.fixes, "hostile texts: audit %r %r" % (
            [e.message for e in audit.errors], [e.message for e in audit.fixes]))
    check_forbidden(report, con)
    report.finish()


FORBIDDEN = ';/\\<>*?"=:|`'
SHAPES = [("point", "MakePoint(1, 2)", None, "POINT"), ("line", "GeomFromText('LINESTRING(0 0, 1 1, 2 0)')", None,
                                                         "POLYLINE"),
          ("polygon", "GeomFromText('POLYGON((0 0, 0 5, 5 5, 0 0), (1 2, 1 3, 2 3, 1 2))')", None, "POLYLINE"),
          ("text", "MakePoint(3, 4)", "label", "TEXT")]


def check_forbidden(report, con):
    with tempfile.TemporaryDirectory() as tmp:
        for n, ch in enumerate(FORBIDDEN):
            for shape, geom, label, kind in SHAPES:
                what = "%r on a %s" % (ch, shape)
                name = "a%sb" % ch
                text = None if label is None else "x%sy" % ch
                con.execute("DROP TABLE IF EXISTS f")
                con.execute("CREATE TABLE f(layer TEXT, label TEXT, geom BLOB)")
                con.execute("INSERT INTO f VALUES (?, ?, %s)" % geom, (name, text))
                base = "f%d_%s" % (n, shape)
                done = con.execute("SELECT ExportDXF(?, ?, 'SELECT layer, label, geom FROM f', 'layer', 'geom', "
                                   "'label', NULL, NULL, NULL)", (tmp, base)).fetchone()[0]
                report.check(done == 1, "%s: ExportDXF returned %r" % (what, done))
                try:
                    doc = ezdxf.readfile(os.path.join(tmp, base + ".dxf"))
                except Exception as e:  # noqa: BLE001 - any refusal is the failure reported
                    report.check(False, "%s: ezdxf.readfile: %s" % (what, e))
                    continue
                audit = doc.audit()
                report.check(not audit.errors and not audit.fixes, "%s: audit %r %r" % (
                    what, [e.message for e in audit.errors], [e.message for e in audit.fixes]))
                entities = doc.modelspace().query(kind)
                report.check(len(entities) >= 1 and all(e.dxf.layer == "a_b" for e in entities),
                             "%s: %r" % (what, [(e.dxftype(), e.dxf.layer) for e in entities]))
                report.check("a_b" in {layer.dxf.name for layer in doc.layers}, "%s: no layer a_b" % what)
                if text is not None:
                    report.check([e.dxf.text for e in entities] == [text], "%s: label %r" % (
                        what, [e.dxf.text for e in entities]))


if __name__ == "__main__":
    main()
