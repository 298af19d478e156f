// Modification layers of scene layers: the resource below the base URI, the scene layer's JSON from a
// loopback site through the URL fetch and its allowed hosts.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "LocalSiteTest.h"
#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/SceneLayerModifications.h"

namespace {

namespace fs = std::filesystem;
using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;
using webmaptest::ParseObject;

// Runs ReadSceneLayerModifications against a real temporary folder and a loopback site, and checks
// what reaches the CIM collection and the scene layer. SetUp writes the site and the polygon
// resource, starts the server and gives the converter its base URI; a test then calls Allow,
// builds a layer with SceneLayer and passes it to Read. Polygons come from a file below the base
// folder, while the spatial reference comes from the service over HTTP. The site's request log
// therefore shows whether a read got as far as the network.
constexpr char kPolygons[] =
    R"([{"geometry": {"rings": [[[0, 0], [0, 10], [10, 10], [0, 0]]]}, "type": "clip"},)"
    R"( {"rings": [[[20, 20], [20, 30], [30, 30], [20, 20]]]}])";

class SceneLayerModifications : public ovra::test::LocalSiteTest {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    root_ = fs::temp_directory_path() / ("webscene-modifications-" + std::to_string(getpid()));
    fs::create_directories(root_ / "site/S/SceneServer/layers");
    fs::create_directories(root_ / "base");
    // The file is named just 0, without an extension, because the site serves it under the path
    // that ends in layers/0.
    std::ofstream(root_ / "site/S/SceneServer/layers/0", std::ios::binary)
        << R"({"id": 0, "spatialReference": {"wkid": 3857}})";
    // The two polygons have different shapes on purpose: the first wraps its rings in a geometry
    // object and the second is a bare geometry.
    Write("polygons.json", kPolygons);
    port_ = site_.Start(root_ / "site", root_ / "requests.log");
    // The port is needed to build the layer's URI; a fatal failure here in SetUp keeps the test
    // body from running.
    ASSERT_GT(port_, 0);
    ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
    // Resources such as ./polygons.json are resolved against this folder, so it has to be set
    // before any Read.
    settings->SetProperty(BString(Kesh::WebMapConstants::c_baseUri), Variant((root_ / "base").wstring().c_str()));
    ASSERT_EQ(converter_.converter->put_Settings(settings.get()), S_OK);
  }
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(root_ / "base" / name, std::ios::binary) << text;
  }
  // A scene layer of the kind over the loopback service's layer 0.
  ComPtr<ICIMIndexedSceneLayerDefinition> SceneLayer(LONG type) {
    auto layer = ovra::CreateAs<ICIMIndexedSceneLayerDefinition>(CLSID_CIMSceneServiceLayer);
    auto connection = ovra::CreateAs<ICIMSceneDataConnection>(CLSID_CIMSceneDataConnection);
    const std::string uri = "http://127.0.0.1:" + std::to_string(port_) + "/S/SceneServer/layers/0";
    connection->put_URI(ole::FromUtf8(uri).c_str());
    // The connection is set through its general interface, and SceneLayer needs the port from
    // SetUp to have formed its URI.
    layer->putref_DataConnection(Kesh::As<ICIMDataConnection>(connection.get()).get());
    layer->put_SceneLayerType(type);
    return layer;
  }
  HRESULT Read(ICIMIndexedSceneLayerDefinition* layer, const wchar_t* json) {
    // A new collection for each call means that Added counts what the latest Read added, even when
    // a test reads several times.
    collection_ = ovra::CreateCIMDefinitionArray();
    return ovra::ReadSceneLayerModifications(*converter_.object, JSONObj(ParseObject(json).get()), layer,
                                             collection_.get());
  }
  LONG Added() const {
    // Starting at -1 keeps a count that was never written from passing as an empty collection.
    LONG count = -1;
    collection_->get_Count(&count);
    return count;
  }

  Converter converter_;
  ComPtr<IArrayOfCIMDefinition> collection_;
};

TEST_F(SceneLayerModifications, ResourceUnderTheBaseUriGivesTheModificationLayer) {
  Allow(Site());
  auto layer = SceneLayer(0);
  ASSERT_EQ(Read(layer.get(), L"{\"modifications\": \"./polygons.json\"}"), S_OK);
  ASSERT_EQ(Added(), 1);
  ComPtr<ICIMDefinition> made;
  collection_->get_Item(0, made.GetAddressOf());
  BString uri, linked, geometry;
  made->get_URI(uri.Out());
  layer->get_ModificationLayerURI(linked.Out());
  EXPECT_FALSE(uri.IsEmpty());
  // The scene layer refers to the new definition by URI, so both sides must carry the same,
  // non-empty text.
  EXPECT_EQ(uri.str(), linked.str());
  ComPtr<ICIMDisplayTableDefinition> table;
  ASSERT_EQ(Kesh::As<ICIMFeatureLayerDefinition>(made.get())->get_FeatureTable(table.GetAddressOf()), S_OK);
  table->get_FilterGeometry(geometry.Out());
  // The polygon file has no spatial reference; 3857 occurs only in the service's JSON, so finding
  // it proves that the fetched reference was applied.
  EXPECT_NE(geometry.str().find(L"3857"), std::wstring::npos) << geometry.ToUtf8();
  // The coordinate 30 belongs to the second polygon alone, which shows that the bare geometry is
  // read as well as the wrapped one.
  EXPECT_NE(geometry.str().find(L"30"), std::wstring::npos) << geometry.ToUtf8();
  EXPECT_NE(Requests().find("GET /S/SceneServer/layers/0"), std::string::npos) << Requests();
}

// The input equals that of the successful test apart from the Allow call, so the failure comes
// from the host check. The log must show that no request was sent at all.
TEST_F(SceneLayerModifications, UnlistedHostFailsWithoutARequest) {
  Allow(L"");
  auto layer = SceneLayer(0);
  EXPECT_EQ(Read(layer.get(), L"{\"modifications\": \"./polygons.json\"}"), E_FAIL);
  EXPECT_EQ(Added(), 0);
  EXPECT_EQ(Requests().find("GET /S/"), std::string::npos) << Requests();
  // S_FALSE is the getter's answer for a URI that is not set: a failed read leaves the scene layer
  // unlinked.
  BString linked;
  EXPECT_EQ(layer->get_ModificationLayerURI(linked.Out()), S_FALSE);
}

// One row of the table below: the resource and layer JSON to read, the scene layer type, and the
// result to expect.
struct RefusedCase {
  const char* name;
  std::string resource;  // written as bad.json; empty: none written
  LONG type;
  const wchar_t* layerJSON;
  HRESULT expected;
};

// Nothing to read is S_OK; a bad or escaping resource fails before the service is contacted.
TEST_F(SceneLayerModifications, RefusedResourcesAddNothingAndContactNothing) {
  // The host is allowed here, so a missing request can only mean that the read stopped earlier,
  // not that the host check refused it.
  Allow(Site());
  // This file exists and holds good polygons, so the escaping case fails because of its path and
  // not for want of a file.
  std::ofstream(root_ / "outside.json") << kPolygons;
  // Type 0 reads the modifications key, type 1 reads the polygon filter in layerDefinition, and
  // type 5 ignores modifications. A missing filter is fine, but a filter without its spatial
  // relationship is an error. The deep case nests 100 arrays, and the huge one holds a string of 9
  // << 20 = 9,437,184 characters.
  const RefusedCase cases[] = {
      {"no modifications", "", 0, L"{}", S_OK},
      {"other kind", "", 5, L"{\"modifications\": \"./polygons.json\"}", S_OK},
      {"no filter", "", 1, L"{\"layerDefinition\": {}}", S_OK},
      {"no relationship", "", 1, L"{\"layerDefinition\": {\"polygonFilter\": {\"geometries\": \"./polygons.json\"}}}",
       E_FAIL},
      {"object", "{\"rings\": []}", 0, L"{\"modifications\": \"./bad.json\"}", E_FAIL},
      {"not json", "[1, 2", 0, L"{\"modifications\": \"./bad.json\"}", E_FAIL},
      {"deep", std::string(100, '[') + std::string(100, ']'), 0, L"{\"modifications\": \"./bad.json\"}", E_FAIL},
      {"huge", "[\"" + std::string(9u << 20, 'x') + "\"]", 0, L"{\"modifications\": \"./bad.json\"}", E_FAIL},
      {"escaping", "", 0, L"{\"modifications\": \"./../outside.json\"}", E_FAIL},
      {"absolute", "", 0, L"{\"modifications\": \"//etc/passwd\"}", E_FAIL},
      {"missing", "", 0, L"{\"modifications\": \"./none.json\"}", E_FAIL},
  };
  for (const RefusedCase& c : cases) {
    // Cases without a resource leave the previous bad.json in place, which does no harm as none of
    // them refers to it.
    if (!c.resource.empty()) Write("bad.json", c.resource);
    auto layer = SceneLayer(c.type);
    EXPECT_EQ(Read(layer.get(), c.layerJSON), c.expected) << c.name;
    EXPECT_EQ(Added(), 0) << c.name;
  }
  // Checked once after the loop, because the log gathers the requests of all cases.
  EXPECT_EQ(Requests().find("GET /S/"), std::string::npos) << Requests();
}

// The file is well-formed JSON and its outer array is right; only the rings are text where an
// array belongs, so this reaches a later check than the refused resources above.
TEST_F(SceneLayerModifications, MalformedPolygonsAndPointerArguments) {
  Allow(Site());
  Write("bad.json", R"([{"geometry": {"rings": "none"}}])");
  auto layer = SceneLayer(2);
  EXPECT_EQ(Read(layer.get(), L"{\"layerDefinition\": {\"polygonFilter\": {\"geometries\": \"./bad.json\","
                              L" \"spatialRelationship\": \"disjoint\"}}}"),
            E_FAIL);
  EXPECT_EQ(Added(), 0);
  // The same layer and relationship succeed with good polygons, which pins the failure above on
  // the rings.
  EXPECT_EQ(Read(layer.get(), L"{\"layerDefinition\": {\"polygonFilter\": {\"geometries\": \"./polygons.json\","
                              L" \"spatialRelationship\": \"disjoint\"}}}"),
            S_OK);
  // A null layer or a null collection gives E_POINTER, even with an empty JSON object.
  EXPECT_EQ(ovra::ReadSceneLayerModifications(*converter_.object, JSONObj(), nullptr, collection_.get()), E_POINTER);
  EXPECT_EQ(ovra::ReadSceneLayerModifications(*converter_.object, JSONObj(), layer.get(), nullptr), E_POINTER);
  EXPECT_TRUE(ovra::DefaultLayerReaders().readSceneLayerModifications);
}

}  // namespace
