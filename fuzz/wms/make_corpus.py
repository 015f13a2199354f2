"""Writes the seed corpus of fuzz_wms: small hand-made capabilities, tile-service,
GetFeatureInfo, exception-report and multipart inputs (the first byte selects the parser; with its
top bit set, the documents go to the streaming reader in pieces of 1 + 7 * (byte >> 2 & 31) bytes)."""
import os

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
os.makedirs(here, exist_ok=True)

CAPS = """<?xml version="1.0"?>
<WMS_Capabilities version="1.3.0" xmlns:xlink="http://www.w3.org/1999/xlink">
 <Service><Name>WMS</Name><Title>t</Title><MaxWidth>4096</MaxWidth>
  <ContactInformation><ContactPersonPrimary><ContactPerson>p</ContactPerson></ContactPersonPrimary></ContactInformation></Service>
 <Capability><Request><GetMap><Format>image/png</Format><Format>image/png; mode=8bit</Format>
  <DCPType><HTTP><Get><OnlineResource xlink:href="http://h/wms?"/></Get></HTTP></DCPType></GetMap>
  <GetFeatureInfo><Format>text/xml</Format><Format>application/vnd.ogc.gml</Format></GetFeatureInfo>
  <GetTileService><DCPType><HTTP><Get><OnlineResource xlink:href="http://h/t?"/></Get></HTTP></DCPType></GetTileService>
 </Request>
 <Layer opaque="1"><Title>root</Title><CRS>EPSG:4326</CRS>
  <EX_GeographicBoundingBox><westBoundLongitude>-1</westBoundLongitude><northBoundLatitude>nan</northBoundLatitude></EX_GeographicBoundingBox>
  <BoundingBox CRS="EPSG:4326" minx="1e400" miny="-2" maxx="3" maxy="4"/>
  <Layer queryable="1"><Name>a</Name><SRS>EPSG:3857 EPSG:900913</SRS><Style><Name>s</Name></Style>
   <LatLonBoundingBox minx="-180" maxx="180"/><MinScaleDenominator>10</MinScaleDenominator>
   <Layer><Name>b</Name><Abstract><![CDATA[ x < y & "z" ]]></Abstract></Layer></Layer>
 </Layer></Capability></WMS_Capabilities>
"""

TILES = """<WMS_Tile_Service><Service><Name>n</Name></Service><TiledPatterns>
<TiledGroup><Name>g</Name><LatLonBoundingBox minx="-180" miny="-90" maxx="180" maxy="90"/><Pad>0</Pad>
<TilePattern><![CDATA[request=GetMap&layers=x&srs=EPSG:4326&format=image/jpeg&styles=&width=512&height=512&bbox=-180,-38,-52,90
request=GetMap&BBOX=1,2,3]]></TilePattern></TiledGroup>
<TiledGroups><Name>c</Name><TiledGroups><TiledGroup><TilePattern>a&amp;=b&amp;c=&amp;&amp;bbox=1</TilePattern></TiledGroup></TiledGroups></TiledGroups>
</TiledPatterns></WMS_Tile_Service>
"""

GFI = [
    '<FeatureInfoResponse><FIELDS a="1" b=""/><Fields c="2"/><X/></FeatureInfoResponse>',
    '<msGMLOutput><roads_layer><roads_feature><id>1</id><g><gml:Point xmlns:gml="g"><gml:coordinates>1,2'
    '</gml:coordinates></gml:Point></g></roads_feature><q><roads_feature><id>2</id></roads_feature></q>'
    '</roads_layer></msGMLOutput>',
    '<FeatureCollection><featureMember><f a="1"><n>v</n><e></e><m><i x="1">t</i>tail</m></f></featureMember>'
    '</FeatureCollection>',
]

MULTIPART = ("HTTP/1.1 200 OK\r\nContent-Type: multipart/mixed; boundary=b\r\nLocation: http://x/\r\n\r\n"
             "--b\r\nA: 1\r\n\r\n<html/>\r\n--b\r\nA: 2\r\n\r\n<x/>\r\n--b--\r\n")

seeds = {"caps": b"\x00" + CAPS.encode(), "tiles": b"\x01" + TILES.encode(), "multipart": b"\x03" + MULTIPART.encode(),
         # The same documents streamed in pieces of 1 and of 78 bytes.
         "caps_pieces": b"\x80" + CAPS.encode(), "tiles_pieces": b"\xad" + TILES.encode()}
# Exception reports, read by the same mode as GetFeatureInfo answers.
EXCEPTIONS = [
    '<ServiceExceptionReport version="1.1.1"><ServiceException code="LayerNotDefined"> no &lt;42&gt; '
    '</ServiceException><ServiceException/></ServiceExceptionReport>',
    '<ows:ExceptionReport xmlns:ows="o"><ows:Exception exceptionCode="X"><ows:ExceptionText>t</ows:ExceptionText>'
    '</ows:Exception><ows:Exception code="Y"/></ows:ExceptionReport>',
]
for i, e in enumerate(EXCEPTIONS):
    seeds[f"exception{i}"] = b"\x02" + e.encode()
for i, g in enumerate(GFI):
    seeds[f"gfi{i}"] = b"\x02" + g.encode()
# Internal entities in texts, a document in UTF-16 and tile patterns that are whole GetMap URLs.
ENTITY = ('<?xml version="1.0"?><!DOCTYPE WMS_Capabilities [<!ENTITY co "Acme"><!ENTITY pl "&co; &amp; Co">]>'
          '<WMS_Capabilities><Service><Title>&co; Maps</Title></Service><Capability><Layer><Title>x &pl;&co; z'
          '</Title><CRS>EPSG:4326</CRS><CRS>epsg:4326</CRS><Layer><Name>&co;</Name></Layer></Layer></Capability>'
          '</WMS_Capabilities>')
seeds["caps_entity"] = b"\x00" + ENTITY.encode()
seeds["caps_entity_pieces"] = b"\x84" + ENTITY.encode()
seeds["caps_utf16_pieces"] = b"\x88" + ENTITY.replace("<?xml version=\"1.0\"?>", "").encode("utf-16")
URL_TILES = ('<WMS_Tile_Service><TiledPatterns><TiledGroup><Name>u</Name>'
             '<TilePattern>http://h/wms?WIDTH=256&amp;HEIGHT=256&amp;bbox=0,0,1,1</TilePattern>'
             '<TilePattern>http://h/wms?bbox=0,0,1,1&amp;width=5000&amp;height=16</TilePattern>'
             '</TiledGroup></TiledPatterns></WMS_Tile_Service>')
seeds["tiles_url_patterns"] = b"\x01" + URL_TILES.encode()
seeds["pattern_url"] = b"\x03\r\n\r\nhttp://h/wms?width=5000&height=16&BBOX=1,2,3,4"
for name, data in seeds.items():
    with open(os.path.join(here, name), "wb") as f:
        f.write(data)
