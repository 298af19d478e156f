<?xml version="1.0" encoding="UTF-8"?>
<!-- Feature information as XML: one Layer element per collection, one Feature per feature,
     its fields as Field elements with a name attribute. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:ovra_wms="http://www.osmirex.org/wms/featureinfo"
  exclude-result-prefixes="ovra_wms">
  <xsl:output method="xml" encoding="UTF-8" indent="yes"/>
  <xsl:template match="/">
    <FeatureInfoResponse>
      <xsl:for-each select="ovra_wms:FeatureInfoResponse/ovra_wms:FeatureInfoCollection">
        <Layer name="{@layername}">
          <xsl:for-each select="ovra_wms:FeatureInfo">
            <Feature crs="{ovra_wms:CRS}">
              <xsl:for-each select="ovra_wms:Field">
                <Field name="{ovra_wms:FieldName}"><xsl:value-of select="ovra_wms:FieldValue"/></Field>
              </xsl:for-each>
            </Feature>
          </xsl:for-each>
        </Layer>
      </xsl:for-each>
    </FeatureInfoResponse>
  </xsl:template>
</xsl:stylesheet>
