<?xml version="1.0" encoding="UTF-8"?>
<!-- Feature information as an HTML page: a table per layer, a row per feature. -->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform" xmlns:ovra_wms="http://www.osmirex.org/wms/featureinfo"
  exclude-result-prefixes="ovra_wms">
  <xsl:output method="html" encoding="UTF-8"/>
  <xsl:template match="/">
    <html>
      <head><meta http-equiv="Content-Type" content="text/html; charset=UTF-8"/><title>Feature information</title></head>
      <body>
        <xsl:for-each select="ovra_wms:FeatureInfoResponse/ovra_wms:FeatureInfoCollection">
          <h5><xsl:value-of select="@layername"/></h5>
          <table border="1">
            <tr>
              <xsl:for-each select="ovra_wms:FeatureInfo[1]/ovra_wms:Field">
                <th><xsl:value-of select="ovra_wms:FieldName"/></th>
              </xsl:for-each>
            </tr>
            <xsl:for-each select="ovra_wms:FeatureInfo">
              <tr>
                <xsl:for-each select="ovra_wms:Field">
                  <td><xsl:value-of select="ovra_wms:FieldValue"/></td>
                </xsl:for-each>
              </tr>
            </xsl:for-each>
          </table>
        </xsl:for-each>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
