// Elevation sources of a scene's ground as web elevation layers: ids by position among all elevation
// definitions, REST URLs, the web and mobile forms of local sources, and the slide ids.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/ServiceConnections.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/Variant.h>

#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"
#include "webmap/SceneElevationLayerWriter.h"

namespace {

using Kesh::JSONWrapper::JSONObj;
using webmaptest::Converter;

// Yields no web layer of its own, but takes up a position in the count from which the ids are
// made.
ComPtr<ICIMDefinition> Surface() {
  auto surface = ovra::CreateAs<ICIMElevationSurfaceLayerDefinition>(CLSID_CIMElevationSurfaceLayer);
  return Kesh::As<ICIMDefinition>(surface.get());
}

// Wraps a connection as a source layer. Name and visibility are set through the general layer
// interface of the same object, so the returned definition carries both.
ComPtr<ICIMDefinition> Source(ICIMDataConnection* connection, const wchar_t* name, bool visible = true) {
  auto source = ovra::CreateAs<ICIMElevationSourceLayerDefinition>(CLSID_CIMElevationSourceLayer);
  EXPECT_TRUE(source);
  source->putref_DataConnection(connection);
  auto layer = Kesh::As<ICIMLayerDefinition>(source.get());
  layer->put_Name(name);
  layer->put_Visibility(visible ? VARIANT_TRUE : VARIANT_FALSE);
  return Kesh::As<ICIMDefinition>(source.get());
}

// The service name is put on the connection only when one is given. It is separate from the layer
// name and serves as the title when that is empty.
ComPtr<ICIMDefinition> ImageService(const wchar_t* url, const wchar_t* name, bool visible = true,
                                    const wchar_t* serviceName = nullptr) {
  ComPtr<ICIMDataConnection> connection = Kesh::CreateServiceConnectionForPortalItem(url);
  EXPECT_TRUE(connection) << ole::ToUtf8(url);
  if (serviceName && connection) Kesh::As<ICIMQVSServiceConnection>(connection.get())->put_ServiceName(serviceName);
  return Source(connection.get(), name, visible);
}

// A source described by a folder and a dataset instead of a URL. It is visible and has no name, so
// its title comes out empty.
ComPtr<ICIMDefinition> LocalRaster(const wchar_t* connectionString, const wchar_t* dataset) {
  ComPtr<ICIMDataConnection> connection = ovra::CreateCIMDataConnection();
  connection->put_WorkspaceConnectionString(connectionString);
  connection->put_Dataset(dataset);
  return Source(connection.get(), L"");
}

// Keeps the given order, on which the ids depend: the first definition has position 0.
ComPtr<ICIMMapDocument> Document(const std::vector<ComPtr<ICIMDefinition>>& definitions) {
  ComPtr<ICIMMapDocument> document;
  EXPECT_EQ(ovra::CreateCIMMapDocument(document), S_OK);
  ComPtr<IArrayOfCIMDefinition> layers = ovra::CreateCIMDefinitionArray();
  for (const auto& definition : definitions) layers->Add(definition.get());
  document->putref_LayerDefinitions(layers.get());
  return document;
}

struct Written {
  std::vector<JSONObj> layers;
  std::vector<std::wstring> slideIds;
};

// The three flags move together: a web scene passes true, false, true and a mobile scene false,
// true, false. The call must return S_OK even when it writes no layer at all.
Written Write(Converter& converter, ICIMMapDocument* document, bool mobile) {
  Written written;
  EXPECT_EQ(ovra::WriteElevationLayers(*converter.object, document, !mobile, written.layers, written.slideIds, mobile,
                                       !mobile),
            S_OK);
  return written;
}

// Gives the whole object as text, so comparisons against it also fix the order of the members.
std::string Text(const JSONObj& object) { return object.ToJSONString().ToUtf8(); }

TEST(SceneElevationLayers, IdsCountSurfacesAndServiceURLsTakeTheirRESTForm) {
  // The positions are 0 surface, 1 Terrain, 2 surface, 3 B and 4 C, which gives the ids 1, 3 and
  // 4. Terrain's URL lacks the rest element and gets it before services. B's URL has it in
  // capitals and is left as it is, not given a second one.
  Converter converter;
  const ComPtr<ICIMMapDocument> document =
      Document({Surface(), ImageService(L"https://h/server/services/Terrain/ImageServer", L"", true, L"World/Relief"),
                Surface(), ImageService(L"https://h/server/REST/services/B/ImageServer", L"B", false, L"Other"),
                ImageService(L"https://h/server/rest/services/C/ImageServer", L"")});
  const Written web = Write(converter, document.get(), false);
  ASSERT_EQ(web.layers.size(), 3u);
  // A source without name takes the connection's service name, never a name read off its URL.
  EXPECT_EQ(Text(web.layers[0]),
            R"({"visibility":true,"title":"World/Relief","url":"https://h/server/rest/services/Terrain/ImageServer",)"
            R"("id":"globalElevation_1","layerType":"ZintarTiledElevationServiceLayer"})");
  // The layer's own name B wins over the connection's service name Other. Being hidden sets
  // visibility to false but does not remove the layer.
  EXPECT_EQ(Text(web.layers[1]),
            R"({"visibility":false,"title":"B","url":"https://h/server/REST/services/B/ImageServer",)"
            R"("id":"globalElevation_3","layerType":"ZintarTiledElevationServiceLayer"})");
  // Neither a layer name nor a service name was given, so the title stays empty instead of
  // becoming C.
  EXPECT_EQ(web.layers[2].GetString(L"title").str(), L"");
  // A hidden source stays out of the slides of a web scene, not of a mobile scene.
  EXPECT_EQ(web.slideIds, (std::vector<std::wstring>{L"globalElevation_1", L"globalElevation_4"}));
  EXPECT_EQ(Write(converter, document.get(), true).slideIds,
            (std::vector<std::wstring>{L"globalElevation_1", L"globalElevation_3", L"globalElevation_4"}));
}

TEST(SceneElevationLayers, LocalSourcesOnlyInMobileScenes) {
  Converter converter;
  const ComPtr<ICIMMapDocument> document =
      Document({LocalRaster(L"DATABASE=/data/elev.gdb", L"dem"), LocalRaster(L"DATABASE=/data/tiles", L"Hills.TPKX"),
                LocalRaster(L"DATABASE=/data/a b", L"d%20e.tif")});
  // The sources are well formed; they are left out only because the scene is a web scene. The same
  // document gives three layers in the mobile form.
  EXPECT_TRUE(Write(converter, document.get(), false).layers.empty());
  const Written mobile = Write(converter, document.get(), true);
  ASSERT_EQ(mobile.layers.size(), 3u);
  EXPECT_EQ(Text(mobile.layers[0]), R"({"visibility":true,"title":"","path":"file:///data/elev.gdb/dem",)"
                                    R"("id":"globalElevation_0","layerType":"RasterDataElevationLayer"})");
  // The tile package is recognised by its extension in any case, here TPKX in capitals, and gets
  // the tiled layer type instead of the raster one.
  EXPECT_EQ(mobile.layers[1].GetString(L"layerType").str(), L"ZintarTiledElevationServiceLayer");
  // Neither the space in the folder nor the %20 in the dataset is encoded or decoded; both are
  // written as they stand.
  EXPECT_EQ(mobile.layers[2].GetString(L"path").str(), L"file:///data/a b/d%20e.tif");
}

TEST(SceneElevationLayers, UnusableSourcesAreLeftOut) {
  Converter converter;
  // A map service, an image service URL with no services element, a relative local path, an overlong path.
  const std::wstring longPath = L"DATABASE=/" + std::wstring(3000, L'a');
  const ComPtr<ICIMMapDocument> document =
      Document({ImageService(L"https://h/server/rest/services/M/MapServer", L"M"),
                ImageService(L"https://h/server/elsewhere/E/ImageServer", L"E"), LocalRaster(L"DATABASE=rel", L"x"),
                LocalRaster(longPath.c_str(), L"x")});
  // Written as a mobile scene on purpose. A web scene drops local sources anyway, which would hide
  // whether the relative and the overlong path are refused.
  const Written mobile = Write(converter, document.get(), true);
  EXPECT_TRUE(mobile.layers.empty());
  EXPECT_TRUE(mobile.slideIds.empty());
  // The single-layer function reports what the document function passes over: E_INVALIDARG for a
  // null connection and E_FAIL for a service connection without URL. Neither call may leave an
  // entry in the layers.
  std::vector<JSONObj> layers;
  std::vector<std::wstring> ids;
  EXPECT_EQ(ovra::WriteElevationLayer(*converter.object, nullptr, L"x", L"", true, true, layers, ids, false, true),
            E_INVALIDARG);
  ComPtr<ICIMDataConnection> noURL = Kesh::CreateServiceConnectionForPortalItem(L"https://h/rest/services/E/ImageServer");
  // The URL is emptied afterwards, so that the object is still a service connection and only its
  // address is missing.
  Kesh::As<ICIMQVSServiceConnection>(noURL.get())->put_URL(L"");
  EXPECT_EQ(ovra::WriteElevationLayer(*converter.object, noURL.get(), L"x", L"", true, true, layers, ids, false, true),
            E_FAIL);
  EXPECT_TRUE(layers.empty());
}

TEST(SceneElevationLayers, RelativePathOptionMakesTheDatasetRelative) {
  Converter converter;
  // The option is read from the converter's settings, so it has to be put there before the layers
  // are written.
  ComPtr<IPropertySet> settings = ovra::CreateAsPropertySet(CLSID_PropertySet);
  settings->SetProperty(BString(L"RelativePath"), Variant(L"/data"));
  ASSERT_EQ(converter.converter->put_Settings(settings.get()), S_OK);
  const Written mobile =
      Write(converter, Document({LocalRaster(L"DATABASE=/data/elev.gdb", L"dem")}).get(), true);
  ASSERT_EQ(mobile.layers.size(), 1u);
  // The base /data is taken off the front of /data/elev.gdb/dem, and the rest follows file:
  // directly, without the slashes of an absolute path.
  EXPECT_EQ(mobile.layers[0].GetString(L"path").str(), L"file:elev.gdb/dem");
}

}  // namespace
