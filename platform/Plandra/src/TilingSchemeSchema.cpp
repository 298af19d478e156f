// The schema of conf.xml and of conf.cdi.
#include "Plandra/TilingScheme.h"

namespace plandra {

// Holds the single XSD that ParseChecked loads for each XML file it reads. It declares two global
// elements, CacheInfo and EnvelopeN, which share the SpatialReference type. The text has to agree
// with the code that writes the files: the xs:sequence groups fix the element order that
// WriteConfXML and WriteExtentXML produce, and the Format and Storage lists repeat the names known
// to IsCacheFormat and StorageText. A new format, storage name or element therefore has to be
// added on both sides, or files just written would fail to read back.
const char* ConfXMLSchemaText() {
  // The literal has static storage, so nobody frees the returned pointer. The XML declaration must
  // follow the opening parenthesis directly, because nothing may stand before it in a document.
  // Rules that span several elements are left to ValidateTilingScheme: falling resolutions, rising
  // level ids, and a packet size range that depends on the storage format. xs:double also admits
  // INF and NaN, which ParseDouble then refuses. LODInfo has no minOccurs, so at least one level
  // is required. The version attribute must be present, but any int satisfies it.
  return R"XSD(<?xml version="1.0" encoding="UTF-8"?>
<xs:schema xmlns:xs="http://www.w3.org/2001/XMLSchema" elementFormDefault="qualified">
  <xs:simpleType name="PositiveInt">
    <xs:restriction base="xs:int"><xs:minInclusive value="1"/></xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="Format">
    <xs:restriction base="xs:string">
      <xs:enumeration value="PNG"/><xs:enumeration value="PNG8"/><xs:enumeration value="PNG24"/>
      <xs:enumeration value="PNG32"/><xs:enumeration value="JPEG"/><xs:enumeration value="MIXED"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:simpleType name="Storage">
    <xs:restriction base="xs:string">
      <xs:enumeration value="exploded"/><xs:enumeration value="compact"/><xs:enumeration value="compactV2"/>
    </xs:restriction>
  </xs:simpleType>
  <xs:complexType name="SpatialReference">
    <xs:sequence>
      <xs:element name="WKT" type="xs:string" minOccurs="0"/>
      <xs:element name="WKID" type="xs:int" minOccurs="0"/>
    </xs:sequence>
  </xs:complexType>
  <xs:element name="CacheInfo">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="TileCacheInfo">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="SpatialReference" type="SpatialReference"/>
              <xs:element name="TileOrigin">
                <xs:complexType>
                  <xs:sequence>
                    <xs:element name="X" type="xs:double"/>
                    <xs:element name="Y" type="xs:double"/>
                  </xs:sequence>
                </xs:complexType>
              </xs:element>
              <xs:element name="TileCols" type="PositiveInt"/>
              <xs:element name="TileRows" type="PositiveInt"/>
              <xs:element name="DPI" type="PositiveInt"/>
              <xs:element name="LODInfos">
                <xs:complexType>
                  <xs:sequence>
                    <xs:element name="LODInfo" maxOccurs="unbounded">
                      <xs:complexType>
                        <xs:sequence>
                          <xs:element name="LevelID" type="xs:int"/>
                          <xs:element name="Scale" type="xs:double"/>
                          <xs:element name="Resolution" type="xs:double"/>
                        </xs:sequence>
                      </xs:complexType>
                    </xs:element>
                  </xs:sequence>
                </xs:complexType>
              </xs:element>
            </xs:sequence>
          </xs:complexType>
        </xs:element>
        <xs:element name="TileImageInfo">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="CacheTileFormat" type="Format"/>
              <xs:element name="CompressionQuality">
                <xs:simpleType>
                  <xs:restriction base="xs:int"><xs:minInclusive value="0"/><xs:maxInclusive value="100"/></xs:restriction>
                </xs:simpleType>
              </xs:element>
            </xs:sequence>
          </xs:complexType>
        </xs:element>
        <xs:element name="CacheStorageInfo">
          <xs:complexType>
            <xs:sequence>
              <xs:element name="StorageFormat" type="Storage"/>
              <xs:element name="PacketSize" type="xs:int"/>
            </xs:sequence>
          </xs:complexType>
        </xs:element>
      </xs:sequence>
      <xs:attribute name="version" type="xs:int" use="required"/>
    </xs:complexType>
  </xs:element>
  <xs:element name="EnvelopeN">
    <xs:complexType>
      <xs:sequence>
        <xs:element name="XMin" type="xs:double"/>
        <xs:element name="YMin" type="xs:double"/>
        <xs:element name="XMax" type="xs:double"/>
        <xs:element name="YMax" type="xs:double"/>
        <xs:element name="SpatialReference" type="SpatialReference" minOccurs="0"/>
      </xs:sequence>
    </xs:complexType>
  </xs:element>
</xs:schema>
)XSD";
}

}  // namespace plandra
