"""DXF drawings against python3-ezdxf: the drawing the writer makes reads back with its
extent, layers, point, label and polylines (open and closed, 3D vertices, closing vertex
left out)."""
import os
import tempfile

from testlib import Report, probe_commands, skip_or_fail
run, _ = probe_commands("quorvex/formats", "formats_probe")

try:
    import ezdxf
except ImportError:
    skip_or_fail("python3-ezdxf is not installed")


def main():
    report = Report()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "drawing.dxf")
        run("write-dxf", path)
        doc = ezdxf.readfile(path)  # strict: no recovery
        auditor = doc.audit()
        report.check(not auditor.errors and not auditor.fixes, "ezdxf audit: %r %r" % (
            [e.message for e in auditor.errors], [e.message for e in auditor.fixes]))
        report.check(doc.dxfversion == "AC1021", "version %s" % doc.dxfversion)
        report.check(tuple(doc.header["$EXTMIN"]) == (-1, -2, 0) and tuple(doc.header["$EXTMAX"]) == (20, 30, 5),
                     "extent %r %r" % (doc.header["$EXTMIN"], doc.header["$EXTMAX"]))
        layers = {layer.dxf.name for layer in doc.layers}
        report.check({"points", "shapes"} <= layers, "layers %r" % layers)
        msp = doc.modelspace()
        points = msp.query("POINT")
        report.check(len(points) == 1 and tuple(points[0].dxf.location) == (1.25, -2, 0) and
                     points[0].dxf.layer == "points", "point %r" % [tuple(p.dxf.location) for p in points])
        texts = msp.query("TEXT")
        report.check(len(texts) == 1 and texts[0].dxf.text == "label 1" and texts[0].dxf.height == 2.5 and
                     texts[0].dxf.rotation == 45, "text %r" % [(t.dxf.text, t.dxf.height) for t in texts])
        lines = msp.query("POLYLINE")
        report.check(len(lines) == 3, "%d polylines" % len(lines))
        if len(lines) == 3:
            open_line, exterior, hole = lines
            report.check(not open_line.is_closed and
                         [tuple(v.dxf.location) for v in open_line.vertices] == [(0, 0, 0), (1, 2, 0.5), (2, 4, 1)],
                         "open line %r" % [tuple(v.dxf.location) for v in open_line.vertices])
            report.check(exterior.is_closed and len(exterior.vertices) == 4 and
                         all(v.dxf.location.z == 1 for v in exterior.vertices), "closed exterior")
            report.check(hole.is_closed and [tuple(v.dxf.location)[:2] for v in hole.vertices] == [(2, 2), (4, 2), (2, 4)],
                         "closed hole %r" % [tuple(v.dxf.location) for v in hole.vertices])
            report.check(all(e.dxf.layer == "shapes" for e in lines), "polyline layers")
    report.finish()


if __name__ == "__main__":
    main()
