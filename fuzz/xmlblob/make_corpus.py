"""Writes the seed corpus of fuzz_xmlblob: small XmlBLOBs, plain and compressed, in both
byte orders and both layouts, with items and a footprint. Run: /usr/bin/python3 make_corpus.py"""
import os
import struct
import zlib

HERE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")


def xmlblob(doc, order="<", compressed=False, previous=False, kind=0, uri=b"", items=None):
    items = items or {}
    payload = zlib.compress(doc) if compressed else doc
    flags = (1 if order == "<" else 0) | (2 if compressed else 0) | (4 if uri else 0) | kind
    out = bytes([0, flags, 0xAB if previous else 0xAC])
    out += struct.pack(order + "iih", len(doc), len(payload), len(uri)) + b"\xba" + uri
    markers = [("file", 0xCA), ("parent", 0xDA), ("name", 0xDE), ("title", 0xDB), ("abstract", 0xDC), ("geom", 0xDD)]
    for key, marker in markers:
        if previous and key == "name":
            continue
        value = items.get(key, b"")
        out += struct.pack(order + "h", len(value)) + bytes([marker]) + value
    out += b"\xcb" + payload + b"\xbc"
    out += struct.pack(order + "I", zlib.crc32(out) & 0xFFFFFFFF) + b"\xdd"
    return out


def main():
    os.makedirs(HERE, exist_ok=True)
    doc = (b'<?xml version="1.0" encoding="UTF-8"?><gmd:MD_Metadata xmlns:gmd="g" xmlns:gco="c">'
           b'<gmd:fileIdentifier><gco:CharacterString>id</gco:CharacterString></gmd:fileIdentifier>'
           b'<!-- note --><x a="1&amp;2">t</x></gmd:MD_Metadata>')
    geom = (b"\x00\x01" + struct.pack("<i4d", 4326, 0, 0, 1, 1) + b"\x7c" + struct.pack("<ii", 6, 1) + b"\x69"
            + struct.pack("<iii", 3, 1, 5) + struct.pack("<10d", 0, 0, 1, 0, 1, 1, 0, 1, 0, 0) + b"\xfe")
    items = {"file": b"id", "title": b"T", "abstract": b"A", "geom": geom}
    seeds = {
        "empty": xmlblob(b""),
        "plain_le": xmlblob(doc, kind=0x80, items=items),
        "zlib_le": xmlblob(doc, compressed=True, kind=0x80, items=items),
        "plain_be": xmlblob(doc, order=">", kind=0x80, items=items),
        "zlib_be_previous": xmlblob(doc, order=">", compressed=True, previous=True, items=items),
        "sld": xmlblob(b"<StyledLayerDescriptor><Name>n</Name></StyledLayerDescriptor>", kind=0x58,
                       items={"name": b"n"}, uri=b"style.xsd"),
        "latin1": xmlblob('<?xml version="1.0" encoding="ISO-8859-1"?><t>caf\u00e9</t>'.encode("latin-1")),
        "broken_xml": xmlblob(b"<a><b></a>", compressed=True),
    }
    seeds["text_iso"] = doc
    seeds["text_sld"] = (b'<StyledLayerDescriptor><Name>n</Name><Description><Title>t</Title></Description>'
                         b'<CoverageStyle><Rule><RasterSymbolizer/></Rule></CoverageStyle></StyledLayerDescriptor>')
    seeds["text_box"] = (b'<MD_Metadata><identificationInfo><MD_DataIdentification><extent><EX_Extent>'
                         b'<geographicElement><EX_GeographicBoundingBox>'
                         b'<westBoundLongitude><Decimal>1</Decimal></westBoundLongitude>'
                         b'<eastBoundLongitude><Decimal>2</Decimal></eastBoundLongitude>'
                         b'<southBoundLatitude><Decimal>3</Decimal></southBoundLatitude>'
                         b'<northBoundLatitude><Decimal>4</Decimal></northBoundLatitude>'
                         b'</EX_GeographicBoundingBox></geographicElement></EX_Extent></extent>'
                         b'</MD_DataIdentification></identificationInfo></MD_Metadata>')
    seeds["text_entities"] = (b'<!DOCTYPE r [<!ENTITY e "x"><!ENTITY f "<q:b xmlns:q=\'urn:q\'>t</q:b>">]>'
                              b'<r xmlns="urn:d" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
                              b'xsi:schemaLocation="urn:d d.xsd">&e;<s>&f;&e;</s></r>')
    for name, data in seeds.items():
        with open(os.path.join(HERE, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
