<?xml version="1.0" encoding="UTF-8"?>
<!-- The extension's own feature-info XML: the raw collections without the geometries. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:ovra_wms="http://www.osmirex.org/wms/featureinfo">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>
  <xsl:template match="@*|node()">
    <xsl:copy><xsl:apply-templates select="@*|node()"/></xsl:copy>
  </xsl:template>
  <xsl:template match="ovra_wms:FieldGeometry"/>
</xsl:stylesheet>
