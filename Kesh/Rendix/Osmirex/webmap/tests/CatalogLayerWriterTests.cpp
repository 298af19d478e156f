// Catalog layers written back: the footprint layer folded in (its own keys dropped, order-by, display filters
// and floors moved to the catalog layer), the dynamic group layer's display keys, scales held to 32 bits.
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <Mervel/CIMValues.h>
#include <Mervel/LayerUtil.h>

#include <Qzbase/HostConfiguration.h>

#include "LayerExportTestSupport.h"
#include "LocalHttpSite.h"
#include "TestSupport.h"
#include "webmap/CatalogLayerWriter.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/LayerEntryWriter.h"
#include "webmap/OperationalLayerDispatcher.h"
#include "webmap/OperationalLayerWriter.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;

// Finds a layer by the URI that the test support derives from its name, which is the same URI the
// catalog is given for its companions.
ComPtr<ICIMLayerDefinition> Named(ICIMMapDocument* document, const std::wstring& name) {
  ComPtr<IArrayOfCIMDefinition> definitions;
  document->get_LayerDefinitions(definitions.GetAddressOf());
  return Kesh::LayerUtil::FindLayerDefinition(Uri(name).c_str(), definitions.get());
}

JSONObj NewObject() { return JSONObj(ovra::CreateJSONObject().get()); }

// The footprint layer's JSON as a feature layer writer gives it; `definitionMore` ends its layer definition.
std::wstring FootprintJSON(const std::wstring& definitionMore) {
  // `definitionMore` lands inside "layerDefinition", right after "drawingInfo", so it has to be
  // empty or begin with a comma. The other keys are there to be dropped: the tests expect only
  // "drawingInfo" to survive in the footprint's definition.
  return LR"({"id": "fp", "title": "Footprints", "url": "https://s.test/rest/services/C/FeatureServer/0",
    "layerType": "ZintarFeatureLayer", "layerDefinition": {"geometryType": "ovraGeometryPolygon",
    "objectIdField": "OBJECTID", "types": [], "typeIdField": "t", "templates": [], "definitionExpression": "a = 1",
    "drawingInfo": {"renderer": {"type": "simple"}})" + definitionMore + L"}}";
}

// Sets up a map document with a catalog layer and its two companions, plus an ordinary group that
// one test puts in the dynamic group's place. Tests change these layers and then look at the JSON
// that Write returns.
class CatalogWriter : public testing::Test {
 protected:
  void SetUp() override {
    document_ = DocumentOf({LayerText(L"CIMCatalogLayer", L"Cat"), LayerText(L"CIMFeatureLayer", L"Foot"),
                            LayerText(L"CIMCatalogDynamicGroupLayer", L"Dyn"), LayerText(L"CIMGroupLayer", L"Plain")});
    ASSERT_TRUE(document_);
    // The writer receives only the catalog layer and looks up the companions by URI in the current
    // map document, so this has to be set before any write.
    converter_->CurrentMapDocument() = document_;
    catalog_ = Kesh::As<ICIMCatalogLayerDefinition>(Named(document_.get(), L"Cat").get());
    ASSERT_TRUE(catalog_);
    // Layers made from text know nothing of each other; these URIs are what ties the footprint and
    // the dynamic group to the catalog.
    catalog_->put_FootprintLayerURI(Uri(L"Foot").c_str());
    catalog_->put_DynamicGroupLayerURI(Uri(L"Dyn").c_str());
    catalog_->put_MaximumVisibleSublayers(10);
  }

  // Writes the catalog layer with the footprint written as `footprint` (no footprint when empty).
  JSONObj Write(const std::wstring& footprint) {
    // Replaces the writer of layer entries while `writers` is in scope, so the footprint's JSON is
    // exactly what the test passes in. The lambda holds `footprint` by reference, which is fine
    // because it is not used beyond this call.
    ovra::ScopedLayerEntryWriters writers([&](ovra::JSONWebConverter&, ICIMLayerDefinition*, IUnknown*,
                                              const JSONObj& json) {
      // Returning false tells the catalog writer that the footprint could not be written, which
      // must leave the key out without spoiling the rest.
      if (footprint.empty()) return false;
      return SUCCEEDED(json.Get()->FromJSONString(BString(footprint).get()));
    });
    JSONObj json = NewObject();
    ovra::WriteCatalogLayer(*converter_.object, catalog_.get(), nullptr, json);
    return json;
  }

  Converter converter_;
  ComPtr<ICIMMapDocument> document_;
  ComPtr<ICIMCatalogLayerDefinition> catalog_;
};

// One footprint input with the catalog's expected definition; what remains of the footprint is the
// same in every case and is checked in the test body.
struct FoldCase {
  // Also serves as the name of the test case, so it may hold only letters, digits and underscores.
  const char* label;
  std::wstring definitionMore;  // appended to the footprint's layer definition
  const wchar_t* catalogDefinition;  // the catalog layer's "layerDefinition" afterwards ("" for none)
};

class CatalogFold : public CatalogWriter, public testing::WithParamInterface<FoldCase> {};

TEST_P(CatalogFold, MovesTheSharedKeysAndDropsTheFootprintsOwn) {
  const JSONObj json = Write(FootprintJSON(GetParam().definitionMore));
  const JSONObj footprint = json.GetChild(L"footprintLayer");
  ASSERT_TRUE(footprint);
  EXPECT_TRUE(footprint.GetString(L"url").IsEmpty());
  EXPECT_TRUE(footprint.GetString(L"layerType").IsEmpty());
  // Of everything in the footprint's definition only the drawing remains. Geometry type, id field,
  // types, templates and filter expression go, and so do the keys that moved to the catalog.
  EXPECT_EQ(footprint.GetChild(L"layerDefinition").ToJSONString().str(),
            LR"({"drawingInfo":{"renderer":{"type":"simple"}}})");
  const JSONObj definition = json.GetChild(L"layerDefinition");
  // A missing definition compares as empty text, which differs from "{}": when nothing moves, the
  // catalog must not be given an empty object.
  EXPECT_EQ(definition ? definition.ToJSONString().str() : L"", GetParam().catalogDefinition);
}

// An empty "orderBy" is removed from the footprint but is not worth a key on the catalog, so the
// result is the same as with nothing shared. Display filters and floor information move over
// unchanged, in this order.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatalogFold,
    testing::Values(
        FoldCase{"nothing_shared", L"", L""},
        FoldCase{"empty_order_by_leaves_no_key", LR"(, "orderBy": [])", L""},
        FoldCase{"order_by_moves", LR"(, "orderBy": [{"field": "n", "order": "asc"}])",
                 LR"({"orderBy":[{"field":"n","order":"asc"}]})"},
        FoldCase{"filters_and_floors_move",
                 LR"(, "displayFilterInfo": {"activeFilterId": "x"}, "floorInfo": {"floorField": "LVL"})",
                 LR"({"displayFilterInfo":{"activeFilterId":"x"},"floorInfo":{"floorField":"LVL"}})"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST_F(CatalogWriter, AFootprintWithoutLayerDefinitionIsLeftOut) {
  // The first input is written successfully but has no "layerDefinition", so there is nothing to
  // draw and the footprint is dropped.
  EXPECT_FALSE(Write(LR"({"id": "fp", "url": "u"})").GetChild(L"footprintLayer"));
  EXPECT_FALSE(Write(L"").GetChild(L"footprintLayer")) << "a footprint the writer could not write";
  // Now the URI matches no layer in the document, so the footprint is left out although the
  // replaced writer could have supplied one.
  catalog_->put_FootprintLayerURI(L"CIMPATH=map/missing.json");
  EXPECT_FALSE(Write(FootprintJSON(L"")).GetChild(L"footprintLayer"));
}

TEST_F(CatalogWriter, TheDynamicGroupCarriesItsDisplayKeys) {
  auto group = Named(document_.get(), L"Dyn");
  // Transparency is a percentage and opacity a fraction, so 40 becomes 1 - 40 / 100 = 0.6.
  group->put_Transparency(40.0);
  // A scale of 0 means no limit, so "minScale" is left out. The other scale is cut to a whole
  // number and not rounded: 1000.7 becomes 1000.
  group->put_MinScale(0.0);
  group->put_MaxScale(1000.7);
  catalog_->put_MaximumVisibleSublayers(25);
  const JSONObj dynamic = Write(L"").GetChild(L"dynamicGroupLayer");
  ASSERT_TRUE(dynamic);
  EXPECT_EQ(dynamic.GetString(L"title").str(), L"Dyn");
  EXPECT_EQ(dynamic.GetDouble(L"opacity").value_or(-1), 0.6);
  EXPECT_FALSE(dynamic.GetLong(L"minScale"));
  EXPECT_EQ(dynamic.GetLong(L"maxScale").value_or(-1), 1000);
  EXPECT_EQ(dynamic.GetLong(L"maximumVisibleSublayers").value_or(-1), 25);
  const BString id = dynamic.GetString(L"id");
  EXPECT_FALSE(id.IsEmpty()) << "a new id for a layer without one";
  // The id made up for the group is recorded under its URI, and it has to be the one written to
  // the JSON, or the two would name different layers.
  EXPECT_EQ(converter_->WebMapIdsByLayerURI()[Uri(L"Dyn")], id.str());
}

// Scales past 32 bits are held to the largest value rather than wrapped.
TEST_F(CatalogWriter, HugeScalesAreHeldTo32Bits) {
  auto group = Named(document_.get(), L"Dyn");
  // 1e12 is far above 2147483647, the largest 32-bit LONG, and is written as that value. NaN is no
  // scale at all, so its key is left out.
  group->put_MinScale(1e12);
  group->put_MaxScale(std::numeric_limits<double>::quiet_NaN());
  const JSONObj dynamic = Write(L"").GetChild(L"dynamicGroupLayer");
  EXPECT_EQ(dynamic.GetLong(L"minScale").value_or(-1), std::numeric_limits<LONG>::max());
  EXPECT_FALSE(dynamic.GetLong(L"maxScale"));
}

TEST_F(CatalogWriter, MissingCompanionsLeaveTheirKeysOut) {
  // Empty URIs stand for a catalog without companions. The replaced writer would still supply a
  // footprint, so an empty result shows that it was not used.
  catalog_->put_DynamicGroupLayerURI(L"");
  catalog_->put_FootprintLayerURI(L"");
  const JSONObj json = Write(FootprintJSON(L""));
  EXPECT_EQ(json.GetMemberCount(), 0);
  // A null catalog layer is accepted and adds nothing; the count is still 0 on the same JSON
  // object.
  ovra::WriteCatalogLayer(*converter_.object, nullptr, nullptr, json);
  EXPECT_EQ(json.GetMemberCount(), 0);
}

// The catalog's items are shown through its dynamic group layer only; an ordinary group at that URI is none.
TEST_F(CatalogWriter, AnotherLayerAtTheDynamicGroupURIIsNoDynamicGroup) {
  // The URI does lead to a layer, but to one of the ordinary group type, so its type is checked
  // and not just its existence.
  catalog_->put_DynamicGroupLayerURI(Uri(L"Plain").c_str());
  const JSONObj json = Write(L"");
  EXPECT_FALSE(json.GetChild(L"dynamicGroupLayer"));
  // No id may be recorded either, since no entry was written that could carry it.
  EXPECT_TRUE(converter_->WebMapIdsByLayerURI().empty());
}

TEST_F(CatalogWriter, TheLayerWriterWritesACatalogWithoutURL) {
  JSONObj json = NewObject();
  // This goes through the general layer writer, not straight to the catalog's. A catalog without a
  // URL must still count as written and keep its dynamic group.
  ASSERT_TRUE(ovra::WriteLayerJSON(*converter_.object, Named(document_.get(), L"Cat").get(), nullptr, json));
  EXPECT_EQ(json.GetString(L"layerType"), L"CatalogLayer");
  EXPECT_TRUE(json.GetChild(L"dynamicGroupLayer"));
}

// A catalog layer of a loopback feature service read, written and read again keeps its companions' keys.
TEST(CatalogRoundTrip, TheSecondImportEqualsTheFirst) {
  namespace fs = std::filesystem;
  // Declared before the site, so the folder is removed only after the site that serves it has been
  // destroyed.
  ovra::test::TempDir dir("webmap-catalog-export");
  const fs::path folder = dir.Path() / "site" / "Items" / "FeatureServer" / "0";
  fs::create_directories(folder);
  std::ofstream(folder / "query") << R"({"displayFieldName": "", "fieldAliases": {}, "objectIdFieldName": "OBJECTID", "geometryType": "ovraGeometryPolygon",
    "spatialReference": {"wkid": 4326}, "fields": [{"name": "OBJECTID", "type": "ovraFieldTypeOID"}],
    "features": [{"attributes": {"OBJECTID": 1}, "geometry": {"rings": [[[0,0],[0,1],[1,1],[1,0],[0,0]]]}}]})";
  ovra::test::LocalHttpSite site;
  const int port = site.Start(dir.Path() / "site", dir.Path() / "site.log");
  ASSERT_NE(0, port);
  // Built after the site has started, because the allowed host has to name its port; both imports
  // fetch from there.
  auto configuration = std::make_shared<HostConfiguration>();
  HostConfiguration::SetProperty(configuration->environmentProperties, L"AllowedFetchHosts", Variant((L"127.0.0.1:" + std::to_wstring(port)).c_str()));
  QzInstallHostConfiguration(configuration);

  // Gives both companions values of their own, so that a key lost in writing or in the second
  // import shows up as a difference.
  const std::wstring source = L"{\"layerType\": \"CatalogLayer\", \"id\": \"cat\", \"title\": \"Scenes\", "
      L"\"url\": \"http://127.0.0.1:" + std::to_wstring(port) + L"/Items/FeatureServer/0\", "
      LR"("footprintLayer": {"id": "fp", "title": "Outlines", "visibility": false},
      "dynamicGroupLayer": {"id": "dyn", "title": "Items", "opacity": 0.5, "maxScale": 2000,
                            "maximumVisibleSublayers": 7}})";
  // `layers` is the layer document as converted; `document` holds the same definitions as a map
  // document, the form in which the writer looks up companions.
  struct Import {
    ComPtr<ICIMLayerDocument> layers;
    ComPtr<ICIMMapDocument> document;
  };
  Converter converter;
  auto import = [&](const std::wstring& text) {
    Import result;
    ComPtr<IJSONObject> json = ParseObject(text.c_str());
    result.layers = ovra::ConvertOperationalLayer(*converter.object, JSONObj(json.get()), true);
    ComPtr<IArrayOfCIMDefinition> definitions;
    // A failed conversion returns early with `document` empty, and the assertions after the call
    // report it.
    if (!result.layers || result.layers->get_LayerDefinitions(definitions.GetAddressOf()) != S_OK) return result;
    result.document = ovra::CreateAs<ICIMMapDocument>(CLSID_CIMMapDocument);
    if (result.document) result.document->putref_LayerDefinitions(definitions.get());
    return result;
  };
  const Import first = import(source);
  ASSERT_TRUE(first.layers) << ole::ToUtf8(source.c_str());
  ASSERT_TRUE(first.document);
  // Needed by the writer to find the companions. It is cleared after writing, so the second import
  // does not run with the first import's document as the current one.
  converter->CurrentMapDocument() = first.document;
  JSONObj written = NewObject();
  ASSERT_TRUE(ovra::WriteLayerJSON(*converter.object,
                                   ovra::GetFirstLayerDefinition(first.layers.get()).get(), nullptr, written));
  converter->CurrentMapDocument() = nullptr;
  const JSONObj dynamic = written.GetChild(L"dynamicGroupLayer");
  // Checks the written JSON itself as well, so that a value lost by the writer is told apart from
  // one lost by the second import.
  EXPECT_EQ(dynamic.GetLong(L"maximumVisibleSublayers").value_or(-1), 7);
  EXPECT_EQ(dynamic.GetLong(L"maxScale").value_or(-1), 2000);
  EXPECT_TRUE(written.GetChild(L"footprintLayer"));

  // Feeds the written text back through the same conversion, service query included, so the JSON
  // must still carry a usable URL and layer type.
  const Import second = import(written.ToJSONString().str());
  ASSERT_TRUE(second.layers) << ole::ToUtf8(written.ToJSONString().c_str());
  auto catalogOf = [](const Import& i) {
    return Kesh::As<ICIMCatalogLayerDefinition>(ovra::GetFirstLayerDefinition(i.layers.get()).get());
  };
  LONG visibleFirst = 0, visibleSecond = 0;
  catalogOf(first)->get_MaximumVisibleSublayers(&visibleFirst);
  catalogOf(second)->get_MaximumVisibleSublayers(&visibleSecond);
  EXPECT_EQ(visibleFirst, visibleSecond);
  // Finds a companion by the URI its catalog holds and joins name, visibility, transparency and
  // maximum scale into one text, so one comparison covers all four and a failure prints both
  // sides. The footprint's text begins "Outlines|0|", because "visibility" false reads back as
  // VARIANT_FALSE.
  auto companion = [&](const Import& i, bool footprint) {
    BString uri, name;
    if (footprint) catalogOf(i)->get_FootprintLayerURI(uri.Out());
    else catalogOf(i)->get_DynamicGroupLayerURI(uri.Out());
    ComPtr<IArrayOfCIMDefinition> definitions;
    i.layers->get_LayerDefinitions(definitions.GetAddressOf());
    ComPtr<ICIMLayerDefinition> layer = Kesh::LayerUtil::FindLayerDefinition(uri.c_str(), definitions.get());
    VARIANT_BOOL visible = VARIANT_TRUE;
    double transparency = -1, maxScale = -1;
    if (layer) {
      layer->get_Name(name.Out());
      layer->get_Visibility(&visible);
      layer->get_Transparency(&transparency);
      layer->get_MaxScale(&maxScale);
    }
    return name.str() + L"|" + std::to_wstring(visible) + L"|" + std::to_wstring(transparency) + L"|" +
           std::to_wstring(maxScale);
  };
  EXPECT_EQ(companion(first, true), companion(second, true));
  EXPECT_EQ(companion(first, false), companion(second, false));
  // Takes the configuration away again, since it applies to the whole process and would otherwise
  // stay in force for later tests.
  QzInstallHostConfiguration(nullptr);
}

}  // namespace
