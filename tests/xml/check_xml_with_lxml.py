"""Checks the XML document subsystem against lxml and xmllint: XmlBLOB layout read by an
independent parser, schema validation verdicts, VirtualXPath rows against lxml's XPath, and
the indented reading back against lxml's canonical form of the original document."""
import os
import subprocess
import sys
import zlib
import struct

try:
    from lxml import etree
except ImportError:
    print("python3-lxml is not installed: skipped")
    sys.exit(77)

PROBE = sys.argv[1]
SOURCE = os.environ.get("ORVANTA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
FIX = os.path.join(SOURCE, "tests", "fixtures", "xml")
failures = []
checks = [0]


def probe(*args):
    return subprocess.run([PROBE] + list(args), capture_output=True, check=True).stdout


def check(ok, what):
    checks[0] += 1
    if not ok:
        failures.append(what)


def parse_blob(b):
    """An XmlBLOB read by this script's own reading of the layout."""
    assert b[0] == 0 and b[2] == 0xAC and b[13] == 0xBA and b[-1] == 0xDD and b[-6] == 0xBC
    order = "<" if b[1] & 1 else ">"
    doc_len, stored, ulen = struct.unpack(order + "iih", b[3:13])
    pos = 14 + ulen
    items = []
    for marker in (0xCA, 0xDA, 0xDE, 0xDB, 0xDC, 0xDD):
        (n,) = struct.unpack(order + "h", b[pos:pos + 2])
        assert b[pos + 2] == marker
        items.append(b[pos + 3:pos + 3 + n])
        pos += 3 + n
    assert b[pos] == 0xCB
    payload = b[pos + 1:pos + 1 + stored]
    assert pos + 1 + stored == len(b) - 6
    (crc,) = struct.unpack(order + "I", b[-5:-1])
    assert crc == zlib.crc32(b[:-5]) & 0xFFFFFFFF
    return b[1], doc_len, payload, items


DOCS = ["people_valid.xml", "plain_nons.xml", "iso_metadata.xml", "sld_vector.xml", "se_style.xml",
        "drawing.svg", "mixed.xml", "latin1.xml"]

# Layout, both payload forms.
for name in DOCS:
    raw = open(os.path.join(FIX, name), "rb").read()
    for compressed in (0, 1):
        flags, doc_len, payload, items = parse_blob(bytes.fromhex(probe("blob", os.path.join(FIX, name), str(compressed)).decode()))
        check(doc_len == len(raw), "%s: document length" % name)
        got = zlib.decompress(payload) if compressed else payload
        check(got == raw, "%s: payload" % name)
        check(bool(flags & 2) == bool(compressed), "%s: compression flag" % name)

# Schema validation verdicts.
schema_path = os.path.join(FIX, "people.xsd")
schema = etree.XMLSchema(etree.parse(schema_path))
for name in ["people_valid.xml", "people_bad_age.xml", "people_missing_id.xml", "people_unknown_element.xml",
             "plain_nons.xml"]:
    path = os.path.join(FIX, name)
    lxml_verdict = schema.validate(etree.parse(path))
    xmllint = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", schema_path, path],
                             capture_output=True).returncode == 0
    ours = probe("validate", schema_path, path).decode().strip() == "1"
    check(lxml_verdict == xmllint, "%s: lxml and xmllint disagree" % name)
    check(ours == lxml_verdict, "%s: validation %s, lxml %s" % (name, ours, lxml_verdict))


def used_namespaces(root):
    """Prefix map as the table registers it: own prefixes, 'dflt' for a default namespace."""
    ns = {}
    for el in root.iter():
        if not isinstance(el.tag, str):
            continue
        for q in [el.tag] + list(el.attrib.keys()):
            if q.startswith("{"):
                uri = q[1:].split("}")[0]
                prefix = None
                for p, u in el.nsmap.items():
                    if u == uri and (p is not None or q is el.tag):
                        prefix = p
                        break
                ns["dflt" if prefix is None else prefix] = uri
    return ns


def qname(el, q=None):
    q = el.tag if q is None else q
    if not q.startswith("{"):
        return q
    uri, local = q[1:].split("}")
    for p, u in el.nsmap.items():
        if u == uri and (p is not None or q is el.tag):
            return "%s:%s" % ("dflt" if p is None else p, local)
    return local


def expected_rows(doc, expr):
    root = doc.getroot()
    try:
        result = root.xpath(expr, namespaces=used_namespaces(root))
    except etree.XPathError:
        return []
    if not isinstance(result, list):
        return []
    rows = []
    for r in result:
        if isinstance(r, etree._Element) and isinstance(r.tag, str):
            rows.append((qname(r), "<null>", "<null>"))
        elif getattr(r, "is_attribute", False):
            owner = r.getparent()
            rows.append((qname(owner), qname(owner, r.attrname), str(r)))
        elif getattr(r, "is_text", False) or getattr(r, "is_tail", False):
            owner = r.getparent().getparent() if r.is_tail else r.getparent()
            rows.append((qname(owner), "<null>", str(r)))
        else:
            rows.append(("<null>", "<null>", "<null>"))
    return rows


XPATHS = {
    "people_valid.xml": ["//dflt:person", "//dflt:person/@id", "//dflt:name/text()", "/dflt:people/@xsi:schemaLocation",
                         "//person", "//comment()"],
    "plain_nons.xml": ["//book/@id", "//title/text()", "//*", "//@*", "//dflt:book", "/catalog/book[2]/price"],
    "mixed.xml": ["//q:c/@q:k", "//text()", "//a/node()", "/r/*"],
    "iso_metadata.xml": ["//gco:CharacterString/text()", "//gmd:EX_GeographicBoundingBox", "//gco:Decimal"],
    "se_style.xml": ["//se:Name", "//se:Rule/se:Name/text()"],
}
for name, exprs in XPATHS.items():
    path = os.path.join(FIX, name)
    doc = etree.parse(path)
    for expr in exprs:
        out = probe("xpath", path, expr).decode()
        ours = [tuple(line.split("\t")) for line in out.splitlines()]
        exp = expected_rows(doc, expr)
        check(ours == exp, "%s %s: %r vs lxml %r" % (name, expr, ours[:4], exp[:4]))


def canonical(data):
    parser = etree.XMLParser(remove_blank_text=True)
    tree = etree.fromstring(data, parser).getroottree()
    return etree.tostring(tree, method="c14n", exclusive=True, with_comments=True)


for name in ["people_valid.xml", "plain_nons.xml", "iso_metadata.xml", "sld_vector.xml", "se_style.xml", "drawing.svg"]:
    path = os.path.join(FIX, name)
    original = canonical(open(path, "rb").read())
    for indent in (0, 2, 9):
        text = probe("indent", path, str(indent))
        check(text.endswith(b"\n\0"), "%s indent %d: text ends with newline and NUL" % (name, indent))
        check(canonical(text.rstrip(b"\0")) == original, "%s indent %d: differs from lxml's canonical form" % (name, indent))
        lines = text.rstrip(b"\0").decode().split("\n")
        if indent > 0:
            width = min(indent, 8)
            check(all((len(l) - len(l.lstrip(" "))) % width == 0 for l in lines),
                  "%s indent %d: indentation not a multiple of %d" % (name, indent, width))
        else:
            check(len([l for l in lines if l.startswith("<") and not l.startswith("<!--")]) == 1,
                  "%s indent 0: more than one element line" % name)

for f in failures:
    print("FAIL", f)
print("%d passed, %d failed" % (checks[0] - len(failures), len(failures)))
sys.exit(1 if failures else 0)
