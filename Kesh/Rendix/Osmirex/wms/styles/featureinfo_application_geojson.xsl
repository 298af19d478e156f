<?xml version="1.0" encoding="UTF-8"?>
<!-- Feature information as a GeoJSON feature collection. Field names and values reach the
     template escaped for JSON strings; the coordinates are the raw document's numbers. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:ovra_wms="http://www.osmirex.org/wms/featureinfo">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:text>{"type":"FeatureCollection","features":[</xsl:text>
    <xsl:for-each select="ovra_wms:FeatureInfoResponse/ovra_wms:FeatureInfoCollection/ovra_wms:FeatureInfo">
      <xsl:if test="position() &gt; 1">,</xsl:if>
      <xsl:text>{"type":"Feature","geometry":</xsl:text>
      <xsl:variable name="geometry" select="ovra_wms:Field/ovra_wms:FieldGeometry"/>
      <xsl:choose>
        <xsl:when test="$geometry/ovra_wms:Point">
          <xsl:text>{"type":"Point","coordinates":</xsl:text>
          <xsl:apply-templates select="$geometry/ovra_wms:Point"/><xsl:text>}</xsl:text>
        </xsl:when>
        <xsl:when test="$geometry/ovra_wms:Multipoint">
          <xsl:text>{"type":"MultiPoint","coordinates":</xsl:text>
          <xsl:call-template name="points"><xsl:with-param name="list" select="$geometry/ovra_wms:Multipoint"/></xsl:call-template>
          <xsl:text>}</xsl:text>
        </xsl:when>
        <xsl:when test="$geometry/ovra_wms:Polyline">
          <xsl:text>{"type":"MultiLineString","coordinates":[</xsl:text>
          <xsl:for-each select="$geometry/ovra_wms:Polyline/ovra_wms:Path">
            <xsl:if test="position() &gt; 1">,</xsl:if>
            <xsl:call-template name="points"><xsl:with-param name="list" select="."/></xsl:call-template>
          </xsl:for-each>
          <xsl:text>]}</xsl:text>
        </xsl:when>
        <xsl:when test="$geometry/ovra_wms:Polygon">
          <!-- Rings turning the way the first one does are outer rings, each starting a polygon;
               the others are holes of the polygon before them. -->
          <xsl:variable name="firstArea">
            <xsl:call-template name="twice-area">
              <xsl:with-param name="points" select="$geometry/ovra_wms:Polygon/ovra_wms:Ring[1]/ovra_wms:Point"/>
            </xsl:call-template>
          </xsl:variable>
          <xsl:text>{"type":"MultiPolygon","coordinates":[</xsl:text>
          <xsl:for-each select="$geometry/ovra_wms:Polygon/ovra_wms:Ring">
            <xsl:variable name="area">
              <xsl:call-template name="twice-area"><xsl:with-param name="points" select="ovra_wms:Point"/></xsl:call-template>
            </xsl:variable>
            <xsl:variable name="outer" select="position() = 1 or ((number($area) &gt; 0) = (number($firstArea) &gt; 0))"/>
            <xsl:choose>
              <xsl:when test="$outer and position() &gt; 1"><xsl:text>],[</xsl:text></xsl:when>
              <xsl:when test="$outer"><xsl:text>[</xsl:text></xsl:when>
              <xsl:otherwise><xsl:text>,</xsl:text></xsl:otherwise>
            </xsl:choose>
            <xsl:call-template name="points"><xsl:with-param name="list" select="."/></xsl:call-template>
          </xsl:for-each>
          <xsl:text>]]}</xsl:text>
        </xsl:when>
        <xsl:otherwise><xsl:text>null</xsl:text></xsl:otherwise>
      </xsl:choose>
      <xsl:text>,"properties":{</xsl:text>
      <xsl:for-each select="ovra_wms:Field[not(ovra_wms:FieldGeometry) and ovra_wms:FieldName != 'Shape']">
        <xsl:if test="position() &gt; 1">,</xsl:if>
        <xsl:text>"</xsl:text><xsl:value-of select="ovra_wms:FieldName"/><xsl:text>":"</xsl:text>
        <xsl:value-of select="ovra_wms:FieldValue"/><xsl:text>"</xsl:text>
      </xsl:for-each>
      <xsl:text>}}</xsl:text>
    </xsl:for-each>
    <xsl:text>]}</xsl:text>
  </xsl:template>
  <xsl:template match="ovra_wms:Point">
    <xsl:text>[</xsl:text><xsl:value-of select="normalize-space(.)"/><xsl:text>]</xsl:text>
  </xsl:template>
  <!-- Twice the signed area of a ring (the shoelace sum), halving the points at each step so
       that long rings stay within the processor's recursion depth. -->
  <xsl:template name="twice-area">
    <xsl:param name="points"/>
    <xsl:variable name="n" select="count($points)"/>
    <xsl:choose>
      <xsl:when test="$n = 0">0</xsl:when>
      <xsl:when test="$n = 1">
        <xsl:variable name="here" select="normalize-space($points[1])"/>
        <xsl:variable name="next" select="normalize-space($points[1]/following-sibling::ovra_wms:Point[1])"/>
        <xsl:choose>
          <xsl:when test="$next != ''">
            <xsl:value-of select="number(substring-before($here, ',')) * number(substring-after($next, ',')) -
                                  number(substring-before($next, ',')) * number(substring-after($here, ','))"/>
          </xsl:when>
          <xsl:otherwise>0</xsl:otherwise>
        </xsl:choose>
      </xsl:when>
      <xsl:otherwise>
        <xsl:variable name="half" select="floor($n div 2)"/>
        <xsl:variable name="a">
          <xsl:call-template name="twice-area"><xsl:with-param name="points" select="$points[position() &lt;= $half]"/></xsl:call-template>
        </xsl:variable>
        <xsl:variable name="b">
          <xsl:call-template name="twice-area"><xsl:with-param name="points" select="$points[position() &gt; $half]"/></xsl:call-template>
        </xsl:variable>
        <xsl:value-of select="number($a) + number($b)"/>
      </xsl:otherwise>
    </xsl:choose>
  </xsl:template>
  <xsl:template name="points">
    <xsl:param name="list"/>
    <xsl:text>[</xsl:text>
    <xsl:for-each select="$list/ovra_wms:Point">
      <xsl:if test="position() &gt; 1">,</xsl:if>
      <xsl:apply-templates select="."/>
    </xsl:for-each>
    <xsl:text>]</xsl:text>
  </xsl:template>
</xsl:stylesheet>
