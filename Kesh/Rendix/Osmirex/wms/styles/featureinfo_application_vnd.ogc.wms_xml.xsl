<?xml version="1.0" encoding="UTF-8"?>
<!-- Feature information in the plain WMS XML form: a FIELDS element per feature whose
     attributes are its fields (the field names are reduced to name characters before). -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:ovra_wms="http://www.osmirex.org/wms/featureinfo"
  exclude-result-prefixes="ovra_wms">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>
  <xsl:template match="/">
    <FeatureInfoResponse>
      <xsl:for-each select="ovra_wms:FeatureInfoResponse/ovra_wms:FeatureInfoCollection/ovra_wms:FeatureInfo">
        <FIELDS layer="{../@layername}">
          <xsl:for-each select="ovra_wms:Field">
            <xsl:variable name="name" select="string(ovra_wms:FieldName)"/>
            <xsl:choose>
              <xsl:when test="$name != '' and translate(substring($name, 1, 1), '0123456789-.', '') != ''">
                <xsl:attribute name="{$name}"><xsl:value-of select="ovra_wms:FieldValue"/></xsl:attribute>
              </xsl:when>
              <xsl:otherwise>
                <xsl:attribute name="{concat('_', $name)}"><xsl:value-of select="ovra_wms:FieldValue"/></xsl:attribute>
              </xsl:otherwise>
            </xsl:choose>
          </xsl:for-each>
        </FIELDS>
      </xsl:for-each>
    </FeatureInfoResponse>
  </xsl:template>
</xsl:stylesheet>
