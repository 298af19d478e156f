/*
 * Runs the reader for the properties that layers of different kinds share and checks what lands on
 * the CIM layer. Most tests go the same way: JSON text is parsed, a newly created layer is passed
 * with a converter to ReadCommonLayerProperties, and the getters of the layer are asked. A getter
 * answers S_OK for a property that was set and S_FALSE for one that was not, so the tests can tell
 * a default that was written from a property left alone. A few helpers, for opacity, 3D properties
 * and the lookup in the current document, are called directly.
 */
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include <Mervel/LayerUtil.h>

#include "LayerPropertiesTestSupport.h"
#include "PortalTestSupport.h"
#include "webmap/CommonLayerProperties.h"

namespace {

using webmaptest::Converter;
using webmaptest::LayerJSON;
using webmaptest::NewFeatureLayer;

// GoogleTest builds a new fixture for each test, so state put on the converter, such as its
// current layer document, doesn't reach the next test. Within one test all calls of Read share it.
struct Common : ::testing::Test {
  // The layer after the common reader ran over `json` (parent optional).
  ComPtr<ICIMLayerDefinition> Read(const wchar_t* json, const wchar_t* parent = nullptr) {
    LayerJSON layer(json, parent);
    // A new layer for each call, so that S_FALSE from a getter means this JSON didn't set the
    // property.
    ComPtr<ICIMLayerDefinition> cim = NewFeatureLayer();
    ovra::ReadCommonLayerProperties(*converter.object, layer.json, cim.get());
    return cim;
  }
  Converter converter;
};

TEST(CommonLayerOpacity, TransparencyIsTruncatedAndHeldToRange) {
  // The result is (1 - opacity) * 100 with the fraction cut off: 0.255 gives 74.5 and so 74. In
  // doubles (1 - 0.8) * 100 is slightly below 20, and cutting that off directly would give 19; the
  // 0.8 row guards against this. Opacities outside 0..1 are held to the range, so 1.5 gives 0 and
  // -0.5 gives 100.
  struct Case {
    double opacity;
    double transparency;
  } cases[] = {{1, 0}, {0, 100}, {0.255, 74}, {0.5, 50}, {0.8, 20}, {0.7, 30}, {0.29, 71}, {1.5, 0}, {-0.5, 100}, {40000.0, 0}};
  for (const Case& c : cases) EXPECT_EQ(ovra::OpacityToTransparency(c.opacity), c.transparency) << c.opacity;
  // Numbers that aren't finite give no result at all and aren't clamped, unlike a large finite one
  // such as 40000.
  EXPECT_FALSE(ovra::OpacityToTransparency(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(ovra::OpacityToTransparency(std::numeric_limits<double>::infinity()));
}

TEST_F(Common, OpacityOfTheWrongKindLeavesTransparency) {
  for (const wchar_t* json : {L"{\"opacity\":\"0.5\"}", L"{\"opacity\":null}", L"{}"}) {
    double transparency = 7;
    // The layer that Read returns lives until the end of the full expression, so the getter still
    // has an object to work on.
    EXPECT_EQ(Read(json)->get_Transparency(&transparency), S_FALSE) << ole::ToUtf8(json);
  }
  double transparency = 7;
  // An opacity above 1 is a valid number and is stored as transparency 0 with S_OK, not treated as
  // missing. The variable starts at 7, so the 0 must come from the getter.
  EXPECT_EQ(Read(L"{\"opacity\":1.5}")->get_Transparency(&transparency), S_OK);
  EXPECT_EQ(transparency, 0);
}

TEST_F(Common, TitleVisibilityAndItem) {
  // Gives both "title" and "name" to show that the title wins; the name alone is used further
  // down.
  auto layer = Read(L"{\"title\":\"Countries\",\"name\":\"n\",\"visibility\":false,\"itemId\":\"abc\"}");
  BString name, item;
  VARIANT_BOOL visible = VARIANT_TRUE;
  layer->get_Name(name.Out());
  layer->get_Visibility(&visible);
  layer->get_SourceItemID(item.Out());
  EXPECT_EQ(name.str(), L"Countries");
  EXPECT_EQ(visible, VARIANT_FALSE);
  EXPECT_EQ(item.str(), L"abc");

  // Without "visibility" (and outside a server) the layer stays as created.
  EXPECT_EQ(Read(L"{\"name\":\"n\"}")->get_Visibility(&visible), S_FALSE);
  Read(L"{\"name\":\"n\"}")->get_Name(name.Out());
  EXPECT_EQ(name.str(), L"n");
}

TEST_F(Common, PopupsAndDisablePopup) {
  // A boolean "disablePopup" decides whenever it is there, even without "popupInfo", and is stored
  // inverted: false gives show true. Without it a "popupInfo" with content turns popups on, while
  // an empty object or values of the wrong kind leave the property unset.
  struct Case {
    const wchar_t* json;
    HRESULT found;
    VARIANT_BOOL show;
  } cases[] = {
      {L"{\"popupInfo\":{\"title\":\"T\"},\"disablePopup\":true}", S_OK, VARIANT_FALSE},
      {L"{\"disablePopup\":false}", S_OK, VARIANT_TRUE},
      {L"{\"popupInfo\":{\"title\":\"T\"}}", S_OK, VARIANT_TRUE},
      {L"{\"popupInfo\":{}}", S_FALSE, VARIANT_FALSE},
      {L"{\"popupInfo\":\"T\",\"disablePopup\":\"yes\"}", S_FALSE, VARIANT_FALSE},
  };
  for (const Case& c : cases) {
    VARIANT_BOOL show = VARIANT_FALSE;
    EXPECT_EQ(Read(c.json)->get_ShowPopups(&show), c.found) << ole::ToUtf8(c.json);
    // The `show` column has meaning only for rows that expect S_OK; in the others it just fills
    // the place.
    if (c.found == S_OK) {
      EXPECT_EQ(show, c.show) << ole::ToUtf8(c.json);
    }
  }
  auto layer = Read(
      L"{\"popupInfo\":{\"title\":\"{NAME}\",\"fieldInfos\":[{\"fieldName\":\"NAME\",\"visible\":true},"
      L"{\"fieldName\":\"POP\",\"visible\":false}],\"expressionInfos\":[{\"name\":\"e\",\"expression\":\"1\"}]}}");
  ComPtr<ICIMPopupInfo> popup;
  ASSERT_EQ(layer->get_PopupInfo(&popup), S_OK);
  BString title;
  SAFEARRAY* names = nullptr;
  popup->get_Title(title.Out());
  popup->get_FieldNames(&names);
  // The field placeholder in the title is kept as written and isn't resolved.
  EXPECT_EQ(title.str(), L"{NAME}");
  // "POP" has "visible" false and is left out, so the list holds the visible fields only.
  EXPECT_EQ(Kesh::TextsOf(names), std::vector<std::wstring>{L"NAME"});
  ComPtr<IArrayOfCIMExpressionInfo> expressions;
  LONG count = 0;
  ASSERT_EQ(popup->get_ExpressionInfos(&expressions), S_OK);
  expressions->get_Count(&count);
  EXPECT_EQ(count, 1);
}

TEST_F(Common, RefreshInterval) {
  // An interval of 0 is stored as -1, while fractions such as 0.5 go through unchanged. A text
  // isn't converted, even if it looks like a number.
  struct Case {
    const wchar_t* json;
    HRESULT found;
    double rate;
  } cases[] = {{L"{\"refreshInterval\":0}", S_OK, -1},
               {L"{\"refreshInterval\":0.5}", S_OK, 0.5},
               {L"{}", S_FALSE, 0},
               {L"{\"refreshInterval\":\"5\"}", S_FALSE, 0}};
  for (const Case& c : cases) {
    auto layer = Read(c.json);
    double rate = 0;
    LONG unit = 0;
    EXPECT_EQ(layer->get_RefreshRate(&rate), c.found) << ole::ToUtf8(c.json);
    // Rate and unit are set together or not at all, so both getters must give the same answer.
    EXPECT_EQ(layer->get_RefreshRateUnit(&unit), c.found) << ole::ToUtf8(c.json);
    if (c.found == S_OK) {
      EXPECT_EQ(rate, c.rate);
      EXPECT_EQ(unit, 3);
    }
  }
}

TEST_F(Common, BaseMapRole) {
  // The role comes from the parent: a layer under a parent with "baseMapLayers" gets 1, or 2 if it
  // is also marked "isReference".
  const wchar_t* basemap = L"{\"title\":\"B\",\"baseMapLayers\":[{}]}";
  LONG type = 9;
  EXPECT_EQ(Read(L"{}", basemap)->get_MapLayerType(&type), S_OK);
  EXPECT_EQ(type, 1);
  // `type` still holds 1 from the call before, so 2 shows that the getter wrote a new value.
  Read(L"{\"isReference\":true}", basemap)->get_MapLayerType(&type);
  EXPECT_EQ(type, 2);
  // "isReference" alone isn't enough: under a parent with "operationalLayers" the type stays
  // unset.
  EXPECT_EQ(Read(L"{\"isReference\":true}", L"{\"operationalLayers\":[{}]}")->get_MapLayerType(&type), S_FALSE);
}

TEST_F(Common, LayerTemplateBlendModeAndDrawingOrder) {
  auto layer = Read(
      L"{\"layerTemplate\":{\"layerTemplateId\":\"t1\"},\"blendMode\":\"color-burn\","
      L"\"layerDefinition\":{\"orderBy\":[{\"field\":\"POP\",\"order\":\"desc\"},{\"order\":\"asc\"}]}}");
  ComPtr<ICIMLayerTemplate> layerTemplate;
  ASSERT_EQ(layer->get_LayerTemplate(&layerTemplate), S_OK);
  BString id, blend;
  layerTemplate->get_LayerTemplateId(id.Out());
  layer->get_BlendingMode(blend.Out());
  EXPECT_EQ(id.str(), L"t1");
  EXPECT_EQ(blend.str(), L"ColorBurn");
  ComPtr<IArrayOfCIMOrderByInfo> order;
  LONG count = 0;
  // The drawing order belongs to the feature layer interface, so the layer is asked for that one
  // first.
  ASSERT_EQ(Kesh::As<ICIMFeatureLayerDefinition>(layer.get())->get_OrderBy(&order), S_OK);
  order->get_Count(&count);
  // Two entries go in and one comes out: the entry without "field" names nothing to sort by and is
  // skipped.
  EXPECT_EQ(count, 1);

  // An empty template id and an unknown blend mode change nothing.
  layer = Read(L"{\"layerTemplate\":{\"layerTemplateId\":\"\"},\"blendMode\":\"glow\"}");
  EXPECT_EQ(layer->get_LayerTemplate(&layerTemplate), S_FALSE);
  EXPECT_EQ(layer->get_BlendingMode(blend.Out()), S_FALSE);
}

TEST_F(Common, Layer3DPropertiesDefaultsAndDocumentLookup) {
  ComPtr<ICIMLayerDefinition> layer = NewFeatureLayer();
  ovra::EnsureLayer3DProperties(layer.get());
  ComPtr<ICIM3DLayerProperties> properties;
  ASSERT_EQ(layer->get_Layer3DProperties(&properties), S_OK);
  // The starting values differ from all the defaults expected below, so a getter that wrote
  // nothing would be noticed.
  double minimum = 0, maximum = 0, lod = 0;
  LONG unit = 0;
  properties->get_MinDistance(&minimum);
  properties->get_MaxDistance(&maximum);
  properties->get_LODFactor(&lod);
  properties->get_LinearUnit(&unit);
  EXPECT_EQ(minimum, -1.0);
  EXPECT_EQ(maximum, -1.0);
  EXPECT_EQ(lod, 1.0);
  EXPECT_EQ(unit, 9001);
  // A second call keeps the object the layer has.
  properties->put_MinDistance(5);
  // The 5 was put on the object the getter handed out and never set on the layer again. Reading it
  // back shows that the layer shares this object and that the call didn't replace it with new
  // defaults of -1.
  ovra::EnsureLayer3DProperties(layer.get());
  ComPtr<ICIM3DLayerProperties> again;
  layer->get_Layer3DProperties(&again);
  again->get_MinDistance(&minimum);
  EXPECT_EQ(minimum, 5);

  auto document = ovra::CreateAs<ICIMLayerDocument>(CLSID_CIMLayerDocument);
  auto definitions = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  // The lookup compares this URI, so the layer needs one to be found.
  layer->put_URI(L"CIMPATH=layer/a.json");
  definitions->Add(Kesh::As<ICIMDefinition>(layer.get()).get());
  document->putref_LayerDefinitions(definitions.get());
  // The lookup takes no document but searches the one the converter holds, which must therefore be
  // set first.
  converter->CurrentLayerDocument() = document;
  EXPECT_TRUE(ovra::FindDocumentLayerDefinition(*converter.object, L"CIMPATH=layer/a.json"));
  EXPECT_FALSE(ovra::FindDocumentLayerDefinition(*converter.object, L"CIMPATH=layer/b.json"));
  // An empty URI must match nothing.
  EXPECT_FALSE(ovra::FindDocumentLayerDefinition(*converter.object, L""));
}

// The kind members: annotation and dimension layers take "barrierWeight" by name (annotation layers also
// answer the service layer view, so they are asked for first); KML layers take "showLabels", off when absent.
// Layers of every kind keep the charts of their JSON, not feature layers only.
TEST(CommonLayerKinds, ChartsOnLayersOfEveryKind) {
  for (const CLSID* clsid : {&CLSID_CIMImageServiceLayer, &CLSID_CIMRasterLayer, &CLSID_CIMFeatureLayer}) {
    // Each layer class gets its own converter, so nothing from the run before can affect the
    // charts.
    Converter converter;
    LayerJSON layer(LR"({"title":"L","charts":[{"type":"chart","id":"c1"},{"type":"chart","id":"c2"}]})");
    auto cim = ovra::CreateAs<ICIMLayerDefinition>(*clsid);
    ASSERT_TRUE(cim);
    ovra::ReadCommonLayerProperties(*converter.object, layer.json, cim.get());
    ComPtr<IArrayOfCIMChart> charts;
    ASSERT_EQ(cim->get_Charts(charts.GetAddressOf()), S_OK);
    LONG count = 0;
    charts->get_Count(&count);
    EXPECT_EQ(count, 2);
    BString text;
    ASSERT_EQ(cim.As<ICIMObject>()->ToJSON(text.Out()), S_OK);
    // Looks at the written JSON as well, since a list that the getter returns could still be
    // missing from the output.
    EXPECT_NE(text.str().find(L"\"charts\":["), std::wstring::npos) << text.ToUtf8();
  }
}

TEST(CommonLayerKinds, BarrierWeightAndKMLLabels) {
  Converter converter;
  // The words are matched in any case: "None" is 0, "Low" is 1 and "medium" is 2. The number 2
  // isn't accepted in place of a word, and the key counts only inside "layerDefinition".
  const struct {
    const wchar_t* json;
    HRESULT found;
    LONG weight;
  } weights[] = {
      {L"{\"layerDefinition\":{\"barrierWeight\":\"Low\"}}", S_OK, 1},
      {L"{\"layerDefinition\":{\"barrierWeight\":\"medium\"}}", S_OK, 2},
      {L"{\"layerDefinition\":{\"barrierWeight\":\"None\"}}", S_OK, 0},
      {L"{\"layerDefinition\":{\"barrierWeight\":\"\"}}", S_FALSE, -1},
      {L"{\"layerDefinition\":{\"barrierWeight\":\"Heavy\"}}", S_FALSE, -1},
      {L"{\"layerDefinition\":{\"barrierWeight\":2}}", S_FALSE, -1},
      {L"{\"barrierWeight\":\"Low\"}", S_FALSE, -1},
  };
  for (const CLSID& clsid : {CLSID_CIMAnnotationLayer, CLSID_CIMDimensionLayer}) {
    for (const auto& c : weights) {
      LayerJSON layer(c.json);
      auto cim = ovra::CreateAs<ICIMLayerDefinition>(clsid);
      ASSERT_TRUE(cim);
      ovra::ReadCommonLayerProperties(*converter.object, layer.json, cim.get());
      // Compared after every row, also after S_FALSE, so a getter without a value must leave the
      // -1 in place.
      LONG weight = -1;
      auto annotation = Kesh::As<ICIMAnnotationLayerDefinition>(cim.get());
      auto dimension = Kesh::As<ICIMDimensionLayerDefinition>(cim.get());
      ASSERT_TRUE(annotation || dimension);
      // Asks through the interface the layer answers to; the check above makes sure that one of
      // the two is there.
      EXPECT_EQ(annotation ? annotation->get_BarrierWeight(&weight) : dimension->get_BarrierWeight(&weight), c.found)
          << ole::ToUtf8(c.json);
      EXPECT_EQ(weight, c.weight) << ole::ToUtf8(c.json);
    }
  }

  const struct {
    const wchar_t* json;
    VARIANT_BOOL show;
  } labels[] = {{L"{\"showLabels\":true}", VARIANT_TRUE},
                {L"{\"showLabels\":false}", VARIANT_FALSE},
                {L"{\"showLabels\":\"yes\"}", VARIANT_FALSE},
                {L"{}", VARIANT_FALSE}};
  for (const auto& c : labels) {
    LayerJSON layer(c.json);
    auto kml = ovra::CreateAs<ICIMKMLLayer>(CLSID_CIMKMLLayer);
    ASSERT_TRUE(kml);
    // Labels start switched on, so the rows that expect false show that the reader wrote the
    // value. A missing or unusable "showLabels" is thus set to false, not skipped.
    kml->put_LabelVisibility(VARIANT_TRUE);
    ovra::ReadCommonLayerProperties(*converter.object, layer.json, Kesh::As<ICIMLayerDefinition>(kml.get()).get());
    VARIANT_BOOL show = VARIANT_TRUE;
    EXPECT_EQ(kml->get_LabelVisibility(&show), S_OK);
    EXPECT_EQ(show, c.show) << ole::ToUtf8(c.json);
  }
}

// An item id names its portal: the host's, with its trailing "/"; no item, or no portal, names none.
class CommonSourcePortal : public webmaptest::PortalTest {
 protected:
  // Does the same as the Read of the other fixture, but with the converter of the portal fixture
  // and without a parent.
  ComPtr<ICIMLayerDefinition> Read(const wchar_t* json) {
    LayerJSON layer(json);
    ComPtr<ICIMLayerDefinition> cim = NewFeatureLayer();
    ovra::ReadCommonLayerProperties(*converter_.object, layer.json, cim.get());
    return cim;
  }
};

TEST_F(CommonSourcePortal, ItemNamesTheHostsPortal) {
  BString url;
  ASSERT_EQ(Read(L"{\"itemId\":\"abc\"}")->get_SourcePortalUrl(url.Out()), S_OK);
  EXPECT_EQ(url.str(), PortalURL());
  // An empty item id counts as no item, so no portal is named even though the host has one.
  EXPECT_EQ(Read(L"{\"itemId\":\"\"}")->get_SourcePortalUrl(url.Out()), S_FALSE);
  EXPECT_EQ(Read(L"{}")->get_SourcePortalUrl(url.Out()), S_FALSE);
  // Takes the host's portal away, so this comes after the reads that need it. The JSON that named
  // a portal at the top now names none.
  QzInstallHostConfiguration(nullptr);
  EXPECT_EQ(Read(L"{\"itemId\":\"abc\"}")->get_SourcePortalUrl(url.Out()), S_FALSE);
}

}  // namespace
