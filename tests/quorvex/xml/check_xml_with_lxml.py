"""Checks the XML document subsystem against lxml and xmllint: XmlBLOB layout read by an
independent parser, schema validation verdicts, VirtualXPath rows against lxml's XPath, and
the indented reading back against lxml's canonical form of the original document."""
import os
import subprocess
import sys
import tempfile
import zlib
import struct

from testlib import skip_or_fail

try:
    from lxml import etree
except ImportError:
    skip_or_fail("python3-lxml is not installed")

PROBE = sys.argv[1]
SOURCE = os.environ.get("ORVANTA_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
FIX = os.path.join(SOURCE, "tests", "fixtures", "xml")
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
from testlib import check, checked, failures  # noqa: E402


def probe(*args):
    return subprocess.run([PROBE] + list(args), capture_output=True, check=True).stdout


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


# Kind bits, items and footprint against the same rules applied with lxml.
def local(el):
    return etree.QName(el).localname if isinstance(el.tag, str) else None


def chain(el, names):
    p = el.getparent()
    for n in names:
        if p is None or local(p) != n:
            return False
        p = p.getparent()
    return True


def unique_charstring(root, item, ancestors):
    found = []
    for cs in root.iter():
        if local(cs) != "CharacterString":
            continue
        owner = cs.getparent()
        if owner is None or local(owner) != item or not chain(owner, ancestors):
            continue
        if cs.text is not None:
            found.append(cs.text)
        found.extend(c.tail for c in cs if c.tail is not None)
    return found[0] if len(found) == 1 else "<null>"


def expected_items(path):
    root = etree.parse(path).getroot()
    name = local(root)
    out = {"fileId": "<null>", "parentId": "<null>", "name": "<null>", "title": "<null>", "abstract": "<null>"}
    rings = []
    kind = {"MD_Metadata": 0x80, "FeatureTypeStyle": 0x40, "PointSymbolizer": 0x40, "LineSymbolizer": 0x40,
            "PolygonSymbolizer": 0x40, "TextSymbolizer": 0x40, "RasterSymbolizer": 0x10, "CoverageStyle": 0x10,
            "svg": 0x20}.get(name, 0)
    if name == "StyledLayerDescriptor":
        names = [local(e) for e in root.iter()]
        styles = names.count("FeatureTypeStyle") + names.count("CoverageStyle")
        vec = sum(names.count(n) for n in ("PointSymbolizer", "LineSymbolizer", "PolygonSymbolizer"))
        kind = 0x48 | (0x10 if styles == 1 and vec == 0 and names.count("RasterSymbolizer") == 1 else 0)
        for c in root:
            if local(c) == "Name" and c.text is not None:
                out["name"] = c.text
        def desc(parent):
            for c in parent:
                if local(c) in ("Title", "Abstract") and c.text is not None:
                    out[local(c).lower()] = c.text
                elif local(c) == "Description":
                    desc(c)
        desc(root)
    elif kind in (0x40, 0x10):
        def walk(el, style, rule):
            for c in el:
                if not isinstance(c.tag, str):
                    continue
                if style and not rule and local(c) in ("Name", "Title", "Abstract") and c.text is not None:
                    out[local(c).lower()] = c.text
                walk(c, style or local(c) in ("FeatureTypeStyle", "CoverageStyle"), rule or local(c) == "Rule")
        sym = name in ("PointSymbolizer", "LineSymbolizer", "PolygonSymbolizer", "TextSymbolizer", "RasterSymbolizer")
        walk(root, sym or name in ("FeatureTypeStyle", "CoverageStyle"), False)
    elif kind == 0x80:
        out["fileId"] = unique_charstring(root, "fileIdentifier", ["MD_Metadata"])
        out["parentId"] = unique_charstring(root, "parentIdentifier", ["MD_Metadata"])
        out["title"] = unique_charstring(root, "title", ["CI_Citation", "citation", "MD_DataIdentification",
                                                         "identificationInfo", "MD_Metadata"])
        out["abstract"] = unique_charstring(root, "abstract", ["MD_DataIdentification", "identificationInfo",
                                                               "MD_Metadata"])
        for box in root.iter():
            if local(box) != "EX_GeographicBoundingBox" or not chain(box, [
                    "geographicElement", "EX_Extent", "extent", "MD_DataIdentification", "identificationInfo",
                    "MD_Metadata"]):
                continue
            vals = {}
            for bound in ("westBoundLongitude", "eastBoundLongitude", "southBoundLatitude", "northBoundLatitude"):
                texts = [d.text for e in box if local(e) == bound for d in e if local(d) == "Decimal" and d.text]
                if len(texts) == 1:
                    vals[bound] = float(texts[0])
            if len(vals) == 4:
                w, e, s_, n = (vals["westBoundLongitude"], vals["eastBoundLongitude"], vals["southBoundLatitude"],
                               vals["northBoundLatitude"])
                rings.append([w, s_, e, s_, e, n, w, n, w, s_])
    return kind, out, rings


for name in DOCS + ["people_valid.xml"]:
    path = os.path.join(FIX, name)
    lines = probe("items", path, "0").decode().splitlines()
    got = dict(l.split("\t", 1) for l in lines if not l.startswith("ring"))
    got_rings = [[float(v) for v in l.split("\t")[1:]] for l in lines if l.startswith("ring")]
    kind, items, rings = expected_items(path)
    check(int(got["kind"]) == kind, "%s: kind %s, expected %d" % (name, got["kind"], kind))
    for k, v in items.items():
        check(got[k] == v, "%s: %s %r, expected %r" % (name, k, got[k], v))
    check(got_rings == rings, "%s: footprint %r, expected %r" % (name, got_rings, rings))
    if rings:
        check(got.get("srid") == "4326", "%s: footprint SRID" % name)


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

# Namespaces as the source declares them: nested default namespaces, one prefix bound to two
# URIs, a default namespace on a child only, an undeclaration xmlns="". Every output parses,
# every element and attribute keeps its expanded name, and the inclusive canonical form (which
# keeps each declaration where it stands) equals the source's.
NAMESPACE_DOCS = [
    '<r xmlns="urn:a"><s xmlns="urn:b"><t/></s><u/></r>',
    '<p:r xmlns:p="urn:one"><p:s xmlns:p="urn:two" p:k="v"><p:t/></p:s><p:u/></p:r>',
    '<root><a xmlns="urn:d"><b/></a><c/></root>',
    '<r xmlns="urn:d"><a xmlns=""><b/></a><c/></r>',
    '<r xmlns="urn:d" xmlns:x="urn:x"><x:a x:k="1" k="2"><b xmlns=""/></x:a></r>',
]


def expanded_names(root):
    return [(el.tag, sorted(el.attrib)) for el in root.iter() if isinstance(el.tag, str)]


def inclusive(data):
    parser = etree.XMLParser(remove_blank_text=True)
    return etree.tostring(etree.fromstring(data, parser).getroottree(), method="c14n", exclusive=False)


with tempfile.TemporaryDirectory() as tmp:
    for i, doc in enumerate(NAMESPACE_DOCS):
        path = os.path.join(tmp, "ns%d.xml" % i)
        with open(path, "w") as f:
            f.write(doc)
        source = etree.fromstring(doc.encode())
        for indent in (0, 2):
            text = probe("indent", path, str(indent)).rstrip(b"\0")
            try:
                back = etree.fromstring(text)
            except etree.XMLSyntaxError as e:
                check(False, "namespaces %d indent %d: lxml refuses %r: %s" % (i, indent, text, e))
                continue
            check(expanded_names(back) == expanded_names(source),
                  "namespaces %d indent %d: names %r, source %r" % (i, indent, expanded_names(back),
                                                                   expanded_names(source)))
            check(inclusive(text) == inclusive(doc.encode()),
                  "namespaces %d indent %d: %r vs %r" % (i, indent, inclusive(text), inclusive(doc.encode())))

print("%d passed, %d failed" % (checked[0] - len(failures), len(failures)))
sys.exit(1 if failures else 0)
