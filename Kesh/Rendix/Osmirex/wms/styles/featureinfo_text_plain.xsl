<?xml version="1.0" encoding="UTF-8"?>
<!-- Feature information as plain text: the layer, then one "name = value" line per field. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:ovra_wms="http://www.osmirex.org/wms/featureinfo">
  <xsl:output method="text" encoding="UTF-8"/>
  <xsl:template match="/">
    <xsl:text>GetFeatureInfo results:&#10;</xsl:text>
    <xsl:for-each select="ovra_wms:FeatureInfoResponse/ovra_wms:FeatureInfoCollection">
      <xsl:text>&#10;Layer '</xsl:text><xsl:value-of select="@layername"/><xsl:text>'&#10;</xsl:text>
      <xsl:for-each select="ovra_wms:FeatureInfo">
        <xsl:text>  Feature </xsl:text><xsl:value-of select="position()"/><xsl:text>:&#10;</xsl:text>
        <xsl:for-each select="ovra_wms:Field">
          <xsl:text>    </xsl:text><xsl:value-of select="ovra_wms:FieldName"/><xsl:text> = '</xsl:text>
          <xsl:value-of select="ovra_wms:FieldValue"/><xsl:text>'&#10;</xsl:text>
        </xsl:for-each>
      </xsl:for-each>
    </xsl:for-each>
  </xsl:template>
</xsl:stylesheet>
