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
#include <Plandra/CacheControlInfo.h>
#include <Plandra/CacheDescription.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/SoapMessage.h>
#include <Qzbase/ValueArrays.h>

#include "soap/MapServerWSDL.h"

namespace {

using Doc = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

// Malformed XML gives a null Doc, since no recovery option is passed; callers test that for
// well-formedness. NONET keeps the parser off the network and NOERROR keeps its messages out of
// the test output.
Doc Parse(const std::string& xml) {
  return Doc(xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR),
             xmlFreeDoc);
}

// Looks at direct children and compares local names without the namespace, so a prefixed
// soap:address is found as "address". A null parent or no match gives an empty vector, and the
// callers' .at(0) then throws and fails the test.
std::vector<xmlNode*> Children(xmlNode* parent, const char* name) {
  std::vector<xmlNode*> out;
  for (xmlNode* n = parent ? parent->children : nullptr; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, BAD_CAST name)) out.push_back(n);
  return out;
}

// An absent attribute and an empty one both give "". xmlGetProp returns an allocated copy with
// entities resolved, so &amp;amp; reads as a plain ampersand; the copy has to be freed here.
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
  // Text nodes around the answer are skipped. With several elements the last one would be taken;
  // an empty body leaves null, which the validator reports as an error and so counts as invalid.
  xmlNode* answer = nullptr;
  for (xmlNode* n = body->children; n; n = n->next)
    if (n->type == XML_ELEMENT_NODE) answer = n;
  xmlSchemaValidCtxtPtr ctx = xmlSchemaNewValidCtxt(schema);
  // Checks this element and what lies below it, so the schema need not describe the SOAP envelope.
  // Zero means valid; a positive error code and the -1 of an internal failure both give false.
  int rc = xmlSchemaValidateOneElement(ctx, answer);
  xmlSchemaFreeValidCtxt(ctx);
  return rc == 0;
}

TEST(MapServerWSDLTest, OperationsInTableOrderWithOneAddress) {
  std::string wsdl;
  // The ampersand in the address is deliberate: written raw into the XML it would make the
  // document malformed and Parse would give null. The builder has to escape it, and the location
  // read back below must again hold the plain character.
  ASSERT_EQ(S_OK, ovra::BuildMapServerWSDL(L"http://127.0.0.1:8080/soap/services/A&B/MapServer", &wsdl));
  Doc doc = Parse(wsdl);
  ASSERT_TRUE(doc);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  std::vector<std::string> names;
  // Children follows document order, so names lists the operations as the WSDL writes them.
  for (xmlNode* op : Children(Children(root, "portType").at(0), "operation")) names.push_back(Attribute(op, "name"));
  // Comparing whole vectors catches a missing, extra or moved operation alike. The list has 55
  // names, the number the dispatcher's table test expects, so an operation added to the table
  // needs its place here too.
  const std::vector<std::string> expected = {
      "GetDocumentInfo", "GetMapCount", "GetMapName", "GetDefaultMapName", "GetServerInfo", "ExportMapImage",
      "ExportScaleBar", "Find", "Identify", "QueryFeatureCount", "QueryFeatureIDs", "QueryFeatureData",
      "QueryFeatureCount2", "QueryFeatureIDs2", "QueryFeatureData2", "QueryHyperlinks", "ComputeScale",
      "ComputeDistance", "ToMapPoints", "FromMapPoints", "GetLegendInfo", "GetLegendInfo2", "GetSQLSyntaxInfo",
      "GetSupportedImageReturnTypes", "IsFixedScaleMap", "HasSingleFusedMapCache", "GetTileCacheInfo", "GetTileImageInfo",
      "GetMapTile", "HasLayerCache", "GetLayerTile", "GetVirtualCacheDirectory", "GetCacheName",
      "GetCacheDescriptionInfo", "GetCacheControlInfo", "GetServiceConfigurationInfo", "QueryRowCount", "QueryRowIDs", "QueryData",
      "QueryRelatedRecords", "GetCacheStorageInfo", "QueryRasterValue", "QueryAttachmentInfos",
      "QueryAttachmentData", "QueryHTMLPopups", "GetDefaultLayerDrawingDescriptions", "GetMapTableSubtypeInfos",
      "QueryRelatedRecords2", "QueryRasterValue2", "QueryAttachmentInfos2", "QueryAttachmentData2",
      "QueryHTMLPopups2", "GetMapTableSubtypeInfos2", "QueryDataStatistics", "GenerateDataClasses"};
  EXPECT_EQ(expected, names);
  xmlNode* port = Children(Children(root, "service").at(0), "port").at(0);
  EXPECT_EQ("http://127.0.0.1:8080/soap/services/A&B/MapServer", Attribute(Children(port, "address").at(0), "location"));
  // Addresses that cannot be served: an empty one, and one with the character U+0001, which XML
  // 1.0 cannot carry even as a character reference.
  EXPECT_EQ(E_INVALIDARG, ovra::BuildMapServerWSDL(L"", &wsdl));
  EXPECT_EQ(E_INVALIDARG, ovra::BuildMapServerWSDL(L"http://a/\x01", &wsdl));
}

TEST(MapServerWSDLTest, ResponsesValidateAgainstTheSchema) {
  std::string xsd;
  ASSERT_EQ(S_OK, ovra::BuildMapServerXSD(&xsd));
  // The parser context reads from xsd's own buffer, so the string has to stay unchanged until
  // xmlSchemaParse is done. The schema outlives the context, which can be freed at once.
  xmlSchemaParserCtxtPtr parser = xmlSchemaNewMemParserCtxt(xsd.data(), static_cast<int>(xsd.size()));
  xmlSchemaPtr schema = xmlSchemaParse(parser);
  xmlSchemaFreeParserCtxt(parser);
  ASSERT_TRUE(schema);

  ComPtr<IMapServerInfo> info;
  ASSERT_EQ(S_OK, QzCreateInstance(carto::CLSID_MapServerInfo, nullptr, 0, ole::iid_of<IMapServerInfo>(), info.OutVoid()));
  // Just the name is filled in, yet the GetServerInfoResponse row below expects this object to
  // validate: the members left unset must not make the answer invalid.
  info->put_Name(BString(L"Layers"));
  ComPtr<ILongArray> ids;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_LongArray, nullptr, 0, ole::iid_of<ILongArray>(), ids.OutVoid()));
  // One array with one value serves as the wrong-typed Result and as both coordinate arrays
  // further down.
  ids->Add(1);
  // A cache description with its scheme, levels, image and storage information.
  ComPtr<ICacheDescriptionInfo> cache;
  ComPtr<ITileCacheInfo> scheme;
  ComPtr<ILODInfo> level;
  ComPtr<ITileImageInfo> tileImage;
  ComPtr<ICacheStorageInfo> storage;
  ASSERT_EQ(S_OK, QzCreateInstance(plandra::CLSID_CacheDescriptionInfo, nullptr, 0,
                                   ole::iid_of<ICacheDescriptionInfo>(), cache.OutVoid()));
  ASSERT_EQ(S_OK, QzCreateInstance(plandra::CLSID_TileCacheInfo, nullptr, 0, ole::iid_of<ITileCacheInfo>(),
                                   scheme.OutVoid()));
  ASSERT_EQ(S_OK, QzCreateInstance(plandra::CLSID_LODInfo, nullptr, 0, ole::iid_of<ILODInfo>(), level.OutVoid()));
  ASSERT_EQ(S_OK, QzCreateInstance(plandra::CLSID_TileImageInfo, nullptr, 0, ole::iid_of<ITileImageInfo>(),
                                   tileImage.OutVoid()));
  ASSERT_EQ(S_OK, QzCreateInstance(plandra::CLSID_CacheStorageInfo, nullptr, 0, ole::iid_of<ICacheStorageInfo>(),
                                   storage.OutVoid()));
  level->put_LevelID(0);
  level->put_Scale(5.9e8);
  level->put_Resolution(1.4);
  // The level is filled before it joins the scheme, and the scheme and image are filled before the
  // cache description refers to them. Done in this order, the test does not depend on whether the
  // setters keep a reference or a copy.
  scheme->AddLOD(level.get());
  scheme->PutOrigin(-180, 90);
  scheme->put_TileRows(256);
  scheme->put_TileCols(256);
  tileImage->put_Format(L"PNG24");
  storage->put_StorageFormat(1);
  storage->put_PacketSize(128);
  cache->putref_TileCacheInfo(scheme.get());
  cache->putref_TileImageInfo(tileImage.get());
  // Storage information is set through the second interface of the same object, so the cache row
  // below covers it together with the scheme and the image.
  ComPtr<ICacheDescriptionInfo2> cache2;
  ASSERT_EQ(S_OK, cache->QueryInterface(ole::iid_of<ICacheDescriptionInfo2>(), cache2.OutVoid()));
  cache2->putref_CacheStorageInfo(storage.get());
  // The client caching setting, refused and allowed.
  ComPtr<ICacheControlInfo> control;
  ASSERT_EQ(S_OK, QzCreateInstance(plandra::CLSID_CacheControlInfo, nullptr, 0, ole::iid_of<ICacheControlInfo>(),
                                   control.OutVoid()));
  control->put_ClientCachingAllowed(VARIANT_FALSE);
  // Each row wraps an object as the Result of the named response. The false rows matter as much as
  // the true ones: storage information validates under GetCacheStorageInfoResponse but must fail
  // under GetCacheControlInfoResponse, which shows that the schema ties each of these answers to
  // its own type and does not accept just anything.
  const struct {
    const wchar_t* response;
    IUnknown* object;  // null: an integer Result
    bool valid;
  } cases[] = {
      {L"GetServerInfoResponse", info.get(), true},
      {L"GetCacheDescriptionInfoResponse", cache.get(), true},
      {L"GetTileCacheInfoResponse", scheme.get(), true},
      {L"GetCacheStorageInfoResponse", storage.get(), true},
      {L"GetCacheControlInfoResponse", control.get(), true},
      {L"GetCacheControlInfoResponse", storage.get(), false},
      {L"GetTileImageInfoResponse", storage.get(), false},
      {L"GetMapCountResponse", nullptr, true},
      // A Result of the wrong type is caught by the validator.
      {L"QueryFeatureIDsResponse", ids.get(), false},
  };
  for (const auto& c : cases) {
    // A new message for each row, so no Result is left over from the row before.
    ComPtr<ISoapMessage> message;
    QzCreateSoapMessage(&message);
    message->SetMethodName(BString(c.response));
    // The validator finds an element's declaration by namespace and name together, so the response
    // has to carry the schema's namespace to be recognised.
    message->SetNamespace(c_bstr_xml_ns_ovra);
    ComPtr<ISoapParameters> out;
    message->GetParameters(&out);
    // The assertion macro is built so that the else below still pairs with this if. A null object
    // means an integer Result, as GetMapCountResponse needs.
    if (c.object) ASSERT_EQ(S_OK, out->AddObject(BString(L"Result"), c.object));
    else out->AddInteger(BString(L"Result"), 1);
    std::string envelope;
    ASSERT_EQ(S_OK, QzWriteSoapEnvelope(message, &envelope));
    // The envelope is printed on a mismatch, since BodyValid itself reports no reason.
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
    // This answer has two named arrays and no Result. The same array can stand for both, as the
    // schema check looks at structure and types and not at the coordinates.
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
    // Destroyed before the envelope is written, so the message must not rely on the caller's array
    // once AddBinary has returned.
    SafeArrayDestroy(bytes);
    std::string envelope;
    ASSERT_EQ(S_OK, QzWriteSoapEnvelope(message, &envelope));
    EXPECT_TRUE(BodyValid(envelope, schema)) << envelope;
  }
  // Freed last, because each BodyValid call builds its validation context on this schema.
  xmlSchemaFree(schema);
}

}  // namespace
