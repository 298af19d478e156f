// The served WSDL: well-formed, its operations in the table's order, its schema compiled by
// libxml2 and every response envelope's body element valid against it.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>

#include <Carto/RequestDescriptions.h>
#include <Carto/ServiceDescription.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/SoapMessage.h>
#include <Qzbase/ValueArrays.h>

#include "soap/MapServerWSDL.h"

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

Doc Parse(const std::string& xml) {
  return Doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR),
             xmlFreeDoc);
}

std::vector<xmlNode*> Children(xmlNode* parent, const char* name) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name)) out.push_back(n);
  return out;
}

std::string Attribute(xmlNode* node, const char* name) {
  xmlChar* v = xmlGetProp(node, BAD_CAST name);
  std::string s = v ? reinterpret_cast<const char*>(v) : "";
  xmlFree(v);
  return s;
}

// The body element of a response envelope, valid against the WSDL's schema.
bool BodyValid(const std::string& envelope, xmlSchemaPtr schema) {
  Doc doc = Parse(envelope);
  if (!doc) return false;
  xmlNode* body = Children(xmlDocGetRootElement(doc.get()), "Body").at(0);
  xmlNode* answer = nullptr;
  for (xmlNode* n = body->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) answer = n;
  xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(schema);
  int rc = xmlSchemaValidateOneElement(ctx, answer);
  xmlSchemaFreeValidCtxt(ctx);
  return rc == 0;
}

TEST(MapServerWSDLTest, OperationsInTableOrderWithOneAddress) {
  std::string wsdl;
  ASSERT_EQ(S_OK, ovra::BuildMapServerWSDL(L"http://127.0.0.1:8080/soap/services/A&B/MapServer", &wsdl));
  Doc doc = Parse(wsdl);
  ASSERT_TRUE(doc);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  std::vector<std::string> names;
  for (xmlNode* op : Children(Children(root, "portType").at(0), "operation")) names.push_back(Attribute(op, "name"));
  const std::vector<std::string> expected = {
      "GetDocumentInfo", "GetMapCount", "GetMapName", "GetDefaultMapName", "GetServerInfo", "ExportMapImage", "Find",
      "Identify", "QueryFeatureCount", "QueryFeatureIDs", "QueryFeatureData", "QueryFeatureCount2", "QueryFeatureIDs2",
      "QueryFeatureData2", "ComputeScale", "ComputeDistance", "ToMapPoints", "FromMapPoints",
      "GetSupportedImageReturnTypes", "IsFixedScaleMap", "HasSingleFusedMapCache", "GetMapTile", "HasLayerCache",
      "GetLayerTile", "GetVirtualCacheDirectory", "GetCacheName", "GetServiceConfigurationInfo", "QueryRowCount",
      "QueryRowIDs", "QueryData", "QueryHTMLPopups", "QueryHTMLPopups2"};
  EXPECT_EQ(expected, names);
  xmlNode* port = Children(Children(root, "service").at(0), "port").at(0);
  EXPECT_EQ("http://127.0.0.1:8080/soap/services/A&B/MapServer", Attribute(Children(port, "address").at(0), "location"));
  EXPECT_EQ(E_INVALIDARG, ovra::BuildMapServerWSDL(L"", &wsdl));
  EXPECT_EQ(E_INVALIDARG, ovra::BuildMapServerWSDL(L"http://a/\x01", &wsdl));
}

TEST(MapServerWSDLTest, ResponsesValidateAgainstTheSchema) {
  std::string xsd;
  ASSERT_EQ(S_OK, ovra::BuildMapServerXSD(&xsd));
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(xsd.data(), static_cast<int>(xsd.size()));
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  ASSERT_TRUE(schema);

  ComPtr<IMapServerInfo> info;
  ASSERT_EQ(S_OK, QzCreateInstance(carto::CLSID_MapServerInfo, nullptr, 0, ole::iid_of<IMapServerInfo>(), info.OutVoid()));
  info->put_Name(BString(L"Layers"));
  ComPtr<ILongArray> ids;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_LongArray, nullptr, 0, ole::iid_of<ILongArray>(), ids.OutVoid()));
  ids->Add(1);
  const struct {
    const wchar_t* response;
    IUnknown* object;  // null: an integer Result
    bool valid;
  } cases[] = {
      {L"GetServerInfoResponse", info.get(), true},
      {L"GetMapCountResponse", nullptr, true},
      // A Result of the wrong type is caught by the validator.
      {L"QueryFeatureIDsResponse", ids.get(), false},
  };
  for (const auto& c : cases) {
    ComPtr<ISoapMessage> message;
    QzCreateSoapMessage(&message);
    message->SetMethodName(BString(c.response));
    message->SetNamespace(c_bstr_xml_ns_ovra);
    ComPtr<ISoapParameters> out;
    message->GetParameters(&out);
    if (c.object) ASSERT_EQ(S_OK, out->AddObject(BString(L"Result"), c.object));
    else out->AddInteger(BString(L"Result"), 1);
    std::string envelope;
    ASSERT_EQ(S_OK, QzWriteSoapEnvelope(message, &envelope));
    EXPECT_EQ(c.valid, BodyValid(envelope, schema)) << envelope;
  }
  // The two arrays of FromMapPoints and the bytes of a tile.
  {
    ComPtr<ISoapMessage> message;
    QzCreateSoapMessage(&message);
    message->SetMethodName(BString(L"FromMapPointsResponse"));
    message->SetNamespace(c_bstr_xml_ns_ovra);
    ComPtr<ISoapParameters> out;
    message->GetParameters(&out);
    ASSERT_EQ(S_OK, out->AddObject(BString(L"ScreenXValues"), ids.get()));
    ASSERT_EQ(S_OK, out->AddObject(BString(L"ScreenYValues"), ids.get()));
    std::string envelope;
    ASSERT_EQ(S_OK, QzWriteSoapEnvelope(message, &envelope));
    EXPECT_TRUE(BodyValid(envelope, schema)) << envelope;
  }
  {
    ComPtr<ISoapMessage> message;
    QzCreateSoapMessage(&message);
    message->SetMethodName(BString(L"GetMapTileResponse"));
    message->SetNamespace(c_bstr_xml_ns_ovra);
    ComPtr<ISoapParameters> out;
    message->GetParameters(&out);
    SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, 3);
    ASSERT_TRUE(bytes);
    ASSERT_EQ(S_OK, out->AddBinary(BString(L"Result"), &bytes));
    SafeArrayDestroy(bytes);
    std::string envelope;
    ASSERT_EQ(S_OK, QzWriteSoapEnvelope(message, &envelope));
    EXPECT_TRUE(BodyValid(envelope, schema)) << envelope;
  }
  xmlSchemaFree(schema);
}

}  // namespace
