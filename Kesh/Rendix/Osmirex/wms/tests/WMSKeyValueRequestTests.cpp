/*
 * Drives three text functions with tables of input and expected output: a query string turned into
 * an XML request, a version text into a numeric code, and a log line into one with its secrets
 * masked. The tests share no state, and a failing row does not stop the rows after it.
 */
#include <gtest/gtest.h>

#include "wms/WMSKeyValueRequest.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

// Attributes keep the query's order, but child elements have a fixed one: crs comes first in the
// third query, yet SLD_BODY and SRS precede CRS. A pair splits at its first equals sign, so x=1=2
// gives x the value 1=2; a piece without a name or an equals sign is dropped.
TEST(WMSKeyValueRequest, WritesTheXMLRequestOfEachKind) {
  struct Case {
    const wchar_t* query;
    const wchar_t* xml;
  } cases[] = {
      {L"SERVICE=WMS&REQUEST=GetCapabilities&VERSION=1.3.0",
       L"<?xml version=\"1.0\" ?>\n<GetCapabilities service=\"WMS\" version=\"1.3.0\"/>\n"},
      {L"REQUEST=map&LAYERS=0,1&SRS=EPSG:4326",
       L"<?xml version=\"1.0\" ?>\n<GetMap layers=\"0,1\">\n<SRS><![CDATA[EPSG:4326]]></SRS></GetMap>\n"},
      {L"request=GETMAP&crs=CRS:84&sld_body=<a/>&layerDefs={}&srsname=x",
       L"<?xml version=\"1.0\" ?>\n<GetMap>\n<SLD_BODY><![CDATA[<a/>]]></SLD_BODY><SRS><![CDATA[x]]></SRS>"
       L"<CRS><![CDATA[CRS:84]]></CRS><layerDefs><![CDATA[{}]]></layerDefs></GetMap>\n"},
      {L"REQUEST=GetFeatureInfo&SLD_BODY=x&SRS=a",
       L"<?xml version=\"1.0\" ?>\n<GetFeatureInfo sld_body=\"x\">\n<SRS><![CDATA[a]]></SRS></GetFeatureInfo>\n"},
      {L"REQUEST=GetStyles&STYLES=&layers=1&layers=2",
       L"<?xml version=\"1.0\" ?>\n<GetStyles styles=\"\" layers=\"1\" layers=\"2\"/>\n"},
      {L"request=GetLegendGraphic&SLD_BODY=b&layer=3",
       L"<?xml version=\"1.0\" ?>\n<GetLegendGraphic layer=\"3\">\n<SLD_BODY><![CDATA[b]]></SLD_BODY></GetLegendGraphic>\n"},
      {L"request=GetSchemaExtension&version=1.3.0", L"<?xml version=\"1.0\" ?>\n<GetSchemaExtension>\n</GetSchemaExtension>\n"},
      {L"SERVICE=WMS&&=abc&noequals&x=1=2", L"<?xml version=\"1.0\" ?>\n<UnknownRequest service=\"WMS\" x=\"1=2\"/>\n"},
      {L"request=Other", L"<?xml version=\"1.0\" ?>\n<UnknownRequest request=\"Other\"/>\n"},
      // Markup in values stays text.
      {L"request=GetStyles&styles=a\"b<c>&d=&amp;",
       L"<?xml version=\"1.0\" ?>\n<GetStyles styles=\"a&quot;b&lt;c&gt;\" d=\"\"/>\n"},
      {L"request=GetMap&sld_body=x]]>y", L"<?xml version=\"1.0\" ?>\n<GetMap>\n<SLD_BODY><![CDATA[x]]]]><![CDATA[>y]]></SLD_BODY></GetMap>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.xml, WriteXMLRequest(c.query)) << c.query;
}

TEST(WMSKeyValueRequest, VersionsAreNegotiated) {
  struct Case {
    const wchar_t* text;
    int code;
  } cases[] = {{L"1.0.0", 100}, {L"1.1", 110}, {L"1.1.0", 110}, {L"1.1.1", 111}, {L"1.3.0", 130}, {L"1.3", 130},
               {L"1.2.0", 130}, {L"0.9.9", 100}, {L"2.0.0", 130}, {L"1.1.10", 130}, {L"abc", 100}, {L"9", 130},
               {L"1.0.5", 110}, {L"99999999999999999999.1", 130}, {L"-3", 100}};
  for (const Case& c : cases) {
    WMSErrorList errors;
    EXPECT_EQ(c.code, NegotiateVersion(c.text, errors)) << c.text;
    EXPECT_TRUE(errors.Empty());
  }
  WMSErrorList errors;
  // Empty text is reported as an error and gives 130, whereas unreadable text such as abc gives
  // 100 without one.
  EXPECT_EQ(130, NegotiateVersion(L"", errors));
  ASSERT_EQ(1u, errors.messages.size());
  EXPECT_EQ(L"InvalidFormat", errors.codes[0]);
  EXPECT_EQ(L"Parameter 'version' can't be empty.", errors.messages[0]);
}

// One star replaces one character, so a masked value keeps its length. The name must match as a
// whole, ignoring case.
TEST(WMSKeyValueRequest, SecretsAreMaskedForTheLog) {
  EXPECT_EQ(L"a=1&token=***&b=2", MaskRequestSecrets(L"a=1&token=abc&b=2"));
  EXPECT_EQ(L"<GetMap password=\"******\" x=\"1\"/>", MaskRequestSecrets(L"<GetMap password=\"secret\" x=\"1\"/>"));
  EXPECT_EQ(L"TOKEN=**", MaskRequestSecrets(L"TOKEN=xy"));
  EXPECT_EQ(L"mytoken=xy&tokens=1", MaskRequestSecrets(L"mytoken=xy&tokens=1"));
}

}  // namespace
}  // namespace ovra
