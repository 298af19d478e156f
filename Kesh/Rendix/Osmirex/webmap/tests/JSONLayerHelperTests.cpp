// The layer helper as hosts reach it (created by class id) and as the layer writers use it: argument
// checks, elevation, scale ranges, floor info, display filters, charts, the sample document's drawing read
// back by the import, and the JSON member replacement the mobile writers share.
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <string>

#include <Mervel/LayerUtil.h>
#include <Osmirex/WebStyleInterfaces.h>
#include <Modelra/CIMObject.h>
#include <Modelra/ProjectDocument.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>
#include <Servimo/MEMap.h>

#include "SampleMapTestSupport.h"
#include "LayerPropertiesTestSupport.h"
#include "TestSupport.h"
#include "frame/ClassFactory.h"
#include "webmap/DisplayFiltersAndScales.h"
#include "webmap/FeatureLayerProperties.h"
#include "webmap/JSONLayerHelper.h"
#include "webresources/WebStyle.h"

namespace {

using namespace webmaptest;
using Kesh::JSONWrapper::JSONObj;

// The class object of the class table serves QzCreateInstance, as the module's does in a host.
void RegisterHelperClass() {
  // Runs before each helper is created, so the same class id is registered many times in one
  // process. The lambda captures nothing and builds a new factory on each call.
  QzRegisterClass(ovra::CLSID_JSONLayerHelper, L"JSONLayerHelper", [](IUnknown* outer, REFIID iid, void** out) {
    ComPtr<IClassFactory> factory;
    // Attach takes over the reference the new factory starts with and adds none. The factory is
    // released when the lambda returns, and the created object lives on through the caller's
    // pointer.
    factory.Attach(new ovra::ClassFactory<ovra::JSONLayerHelper>());
    return factory->CreateInstance(outer, iid, out);
  });
}

// Registers first, because the creation goes through the class table. A failure is recorded here
// but null is still returned, so the tests assert on the result before they use it.
ComPtr<IJSONLayerHelper> NewHelper() {
  RegisterHelperClass();
  ComPtr<IJSONLayerHelper> helper = ovra::CreateJSONLayerHelper();
  EXPECT_TRUE(helper);
  return helper;
}

// Builds a CIM object from its JSON form, where the "type" member picks the class. The result is
// null when the object does not have the interface I. EXPECT is used because GoogleTest's fatal
// assertions only work in functions that return void.
template <class I>
ComPtr<I> FromCIM(const std::wstring& json) {
  auto serializer = ovra::CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  EXPECT_TRUE(serializer);
  if (serializer) {
    EXPECT_EQ(serializer->FromJSON(json.c_str(), &object), S_OK) << ole::ToUtf8(json.c_str());
  }
  return Kesh::As<I>(object.get());
}

std::string Text(IJSONObject* json) {
  BString text;
  if (!json || json->ToJSONString(text.Out()) != S_OK) return "<none>";
  return text.ToUtf8();
}

std::string CIMText(IUnknown* object) {
  auto cim = Kesh::As<ICIMObject>(object);
  BString text;
  if (!cim || cim->ToJSON(text.Out()) != S_OK) return "<none>";
  return text.ToUtf8();
}

// An object without IClone, or an answer other than S_OK, counts as not equal, so a round trip
// passes only on a definite yes.
bool IsEqual(IUnknown* a, IUnknown* b) {
  auto first = Kesh::As<IClone>(a), second = Kesh::As<IClone>(b);
  VARIANT_BOOL equal = VARIANT_FALSE;
  return first && second && first->IsEqual(second.get(), &equal) == S_OK && equal == VARIANT_TRUE;
}

TEST(JSONLayerHelperClass, CreatedByClassIdWithEmptyMembers) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  auto classId = Kesh::As<IClassID>(helper.get());
  ASSERT_TRUE(classId);
  CLSID clsid{};
  EXPECT_EQ(classId->GetCLSID(&clsid), S_OK);
  EXPECT_EQ(clsid, ovra::CLSID_JSONLayerHelper);
  EXPECT_EQ(classId->GetCLSID(nullptr), E_POINTER);

  ComPtr<IPropertySet> options;
  // An unset member is not an error: the getter answers S_OK and gives null.
  EXPECT_EQ(helper->get_Options(&options), S_OK);
  EXPECT_FALSE(options);
  ComPtr<IUnknown> resolver;
  EXPECT_EQ(helper->get_SymbolResolver(&resolver), S_OK);
  EXPECT_FALSE(resolver);

  // The members are replaced, kept with a reference, and cleared by null.
  auto set = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  ASSERT_TRUE(set);
  EXPECT_EQ(helper->put_Options(set.get()), S_OK);
  // The second call replaces the set by itself, after which the getter must still give back the
  // same object.
  EXPECT_EQ(helper->put_Options(set.get()), S_OK);
  EXPECT_EQ(helper->get_Options(&options), S_OK);
  EXPECT_EQ(options.get(), set.get());
  // The resolver slot takes any object, so a property set can stand in for a resolver here.
  EXPECT_EQ(helper->put_SymbolResolver(set.get()), S_OK);
  EXPECT_EQ(helper->get_SymbolResolver(&resolver), S_OK);
  // COM promises a stable pointer only for IUnknown, so both sides are converted to it before they
  // are compared for identity.
  EXPECT_EQ(Kesh::As<IUnknown>(resolver.get()).get(), Kesh::As<IUnknown>(set.get()).get());
  EXPECT_EQ(helper->put_Options(nullptr), S_OK);
  EXPECT_EQ(helper->put_SymbolResolver(nullptr), S_OK);
  EXPECT_EQ(helper->get_Options(&options), S_OK);
  EXPECT_FALSE(options);
  EXPECT_EQ(helper->get_SymbolResolver(&resolver), S_OK);
  EXPECT_FALSE(resolver);
}

// Every slot with its missing arguments, and what it answers.
TEST(JSONLayerHelperClass, ArgumentChecks) {
  // The calls run while the table is being initialised, in the order listed, and those that take a
  // JSON target share one object. Checking that object once after the loop therefore covers them
  // all.
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  auto layer = NewFeatureLayer();
  auto table = ovra::CreateAs<ICIMStandaloneTableDefinition>(CLSID_CIMStandaloneTable);
  ComPtr<IJSONObject> json = ovra::CreateJSONObject();
  // Held as a plain IUnknown because the helper looks for the map interface itself.
  // GetGroundSurfaceID is also given a layer, which lacks that interface and is refused like a
  // null map.
  auto map = ovra::CreateAs<IUnknown>(CLSID_CIMMap);
  auto empty = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  ASSERT_TRUE(layer && table && json && map && empty);
  BString id;
  ComPtr<IUnknown> found;
  // The codes differ by method and callers can tell them apart: a bad argument gives E_INVALIDARG,
  // E_POINTER or E_FAIL depending on the method, a layer without charts gives S_FALSE, and a
  // missing layer for the drawing info or display filters is S_OK with nothing written.
  struct Case {
    const char* call;
    HRESULT result;
    HRESULT expected;
  } cases[] = {
      {"WriteElevationInfo(null layer)", helper->WriteElevationInfo(nullptr, map.get(), nullptr, json.get()), E_INVALIDARG},
      {"WriteElevationInfo(no elevation)", helper->WriteElevationInfo(layer.get(), nullptr, nullptr, json.get()), S_OK},
      {"GetGroundSurfaceID(null map)", helper->GetGroundSurfaceID(nullptr, nullptr, id.Out()), E_INVALIDARG},
      {"GetGroundSurfaceID(null out)", helper->GetGroundSurfaceID(map.get(), nullptr, nullptr), E_INVALIDARG},
      {"GetGroundSurfaceID(no map interface)", helper->GetGroundSurfaceID(layer.get(), nullptr, id.Out()), E_INVALIDARG},
      {"WritePopupInfo(null definition)", helper->WritePopupInfo(nullptr, nullptr, json.get()), E_INVALIDARG},
      {"WritePopupInfo(null json)", helper->WritePopupInfo(layer.get(), nullptr, nullptr), E_INVALIDARG},
      {"WriteFloorInfo(null layer)", helper->WriteFloorInfo(nullptr, json.get()), E_INVALIDARG},
      {"WriteFloorInfo(null json)", helper->WriteFloorInfo(layer.get(), nullptr), E_INVALIDARG},
      {"FindByName(null name)", helper->FindByName(nullptr, empty.get(), &found), E_FAIL},
      {"FindByName(empty array)", helper->FindByName(BString(L"a"), empty.get(), &found), E_FAIL},
      {"FindByName(null out)", helper->FindByName(BString(L"a"), empty.get(), nullptr), E_FAIL},
      {"WriteScaleRange(null layer)", helper->WriteScaleRange(nullptr, VARIANT_FALSE, VARIANT_FALSE, json.get()),
       E_INVALIDARG},
      {"WriteScaleRange(null json)", helper->WriteScaleRange(layer.get(), VARIANT_FALSE, VARIANT_FALSE, nullptr),
       E_INVALIDARG},
      {"WriteScaleRange(no 3D properties)", helper->WriteScaleRange(layer.get(), VARIANT_TRUE, VARIANT_TRUE, json.get()),
       E_FAIL},
      {"get_SymbolResolver(null)", helper->get_SymbolResolver(nullptr), E_POINTER},
      {"get_Options(null)", helper->get_Options(nullptr), E_POINTER},
      {"WriteCharts(null layer)", helper->WriteCharts(nullptr, json.get()), E_POINTER},
      {"WriteCharts(null json)", helper->WriteCharts(layer.get(), nullptr), E_POINTER},
      {"WriteCharts(no charts)", helper->WriteCharts(layer.get(), json.get()), S_FALSE},
      {"WriteTableCharts(null table)", helper->WriteTableCharts(nullptr, json.get()), E_POINTER},
      {"WriteTableCharts(no charts)", helper->WriteTableCharts(table.get(), json.get()), S_FALSE},
      {"WriteDrawingInfo(null layer)", helper->WriteDrawingInfo(4, map.get(), nullptr, 0, json.get()), S_OK},
      {"WriteDisplayFilters(null layer)", helper->WriteDisplayFilters(nullptr, json.get()), S_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.result, c.expected) << c.call;
  // Nothing was written by any of them.
  EXPECT_EQ(Text(json.get()), "{}");
}

TEST(JSONLayerHelperClass, FindByNameIgnoresCase) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  auto objects = ovra::CreateAs<IArrayOfCIMDefinition>(CLSID_ArrayOfCIMDefinition);
  // The name looked for is the second entry, so a search that just returned the first element
  // would fail.
  for (const wchar_t* name : {L"Roads", L"Rivers"}) {
    auto layer = NewFeatureLayer();
    layer->put_Name(name);
    objects->Add(Kesh::As<ICIMDefinition>(layer.get()).get());
  }
  ComPtr<IUnknown> found;
  ASSERT_EQ(helper->FindByName(BString(L"RIVERS"), objects.get(), &found), S_OK);
  BString name;
  Kesh::As<ICIMDefinition>(found.get())->get_Name(name.Out());
  // The found object keeps its own spelling, "Rivers", although it was asked for in capitals.
  EXPECT_EQ(name.str(), L"Rivers");
  EXPECT_EQ(helper->FindByName(BString(L"Lakes"), objects.get(), &found), E_FAIL);
  // The variable held the Rivers layer before this search, and a miss leaves it empty.
  EXPECT_FALSE(found);
}

// Elevation info of feature layers and scene layers, its keys in the order they are written.
TEST(JSONLayerHelperElevation, ModesUnitsAndOffsets) {
  // The expected texts are compared whole, so they fix the key order as well as the values. An
  // expression that is just the geometry's own Z, in any case of letters, writes no
  // "featureExpression"; another expression writes the value 0 there.
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  struct Case {
    const char* name;
    const wchar_t* layerType;  // CIM type of the layer
    // The mode number alone does not settle the web mode. Mode 1 gives relativeToGround in the
    // case with a surface URI and shape.z, but absoluteHeight in the case with its own expression
    // and no URI. Scene layers write something only for mode 3, and then as onTheGround.
    const wchar_t* elevation;  // members of its CIMLayerElevationSurface, or null for none
    // The unit goes with the offset. Unit 3 has a web name, so 5 stays 5.0 feet. Inches have none,
    // so the offset is converted: 10 times 0.0254 gives 0.254 meters. A negative offset writes
    // neither key.
    const wchar_t* properties;  // members of its CIM3DLayerProperties, or null for none
    const char* expected;  // the layer JSON afterwards
  } cases[] = {
      {"relative to the ground, heights from the geometry, no offset", L"CIMFeatureLayer",
       L"\"mode\":1,\"elevationSurfaceLayerURI\":\"CIMPATH=ground.json\",\"expression\":\"shape.z\"", nullptr,
       R"({"elevationInfo":{"mode":"relativeToGround"}})"},
      {"clamped with 5 feet", L"CIMFeatureLayer", L"\"mode\":0,\"offset\":5", L"\"linearUnit\":3",
       R"({"elevationInfo":{"mode":"onTheGround","unit":"feet","offset":5.0}})"},
      {"clamped with 10 inches: no web name, the offset in meters", L"CIMFeatureLayer", L"\"mode\":0,\"offset\":10",
       L"\"linearUnit\":1", R"({"elevationInfo":{"mode":"onTheGround","unit":"meters","offset":0.254}})"},
      {"absolute heights with an expression and a unit", L"CIMFeatureLayer",
       L"\"mode\":2,\"elevationSurfaceLayerURI\":\"CIMPATH=ground.json\",\"expression\":\"$feature.h\",\"offset\":2",
       L"\"linearUnit\":9",
       R"({"elevationInfo":{"featureExpression":{"value":0},"mode":"absoluteHeight","unit":"meters","offset":2.0}})"},
      {"an expression with its expression info", L"CIMFeatureLayer",
       L"\"mode\":1,\"expression\":\"$feature.h\",\"expressionInfo\":{\"type\":\"CIMExpressionInfo\","
       L"\"title\":\"Roof height\",\"expression\":\"$feature.h * 2\"}",
       nullptr,
       R"({"elevationInfo":{"featureExpression":{"value":0},"featureExpressionInfo":{"expression":"$feature.h * 2","title":"Roof height"},"mode":"absoluteHeight"}})"},
      {"relative to the scene", L"CIMFeatureLayer", L"\"mode\":3,\"expression\":\"Shape.Z\"", nullptr,
       R"({"elevationInfo":{"mode":"relativeToScene"}})"},
      {"a negative offset is not written", L"CIMFeatureLayer", L"\"mode\":0,\"offset\":-3", nullptr,
       R"({"elevationInfo":{"mode":"onTheGround"}})"},
      {"a scene layer not relative to the scene", L"CIMSceneServiceLayer", L"\"mode\":1", nullptr, R"({})"},
      {"a scene layer relative to the scene without Z expression", L"CIMSceneServiceLayer", L"\"mode\":3", nullptr,
       R"({"elevationInfo":{"featureExpression":{"value":0},"mode":"onTheGround"}})"},
      {"a scene layer relative to the scene with Z expression 0", L"CIMSceneServiceLayer",
       L"\"mode\":3,\"expression\":\"0\"", nullptr,
       R"({"elevationInfo":{"featureExpression":{"value":0},"mode":"onTheGround"}})"},
      {"no elevation", L"CIMFeatureLayer", nullptr, nullptr, R"({})"},
      {"a layer of another kind", L"CIMGroupLayer", L"\"mode\":0", nullptr, R"({})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring json = L"{\"type\":\"" + std::wstring(c.layerType) + L"\",\"name\":\"L\"";
    // The cases hold bare members, so the comma and the object with its type are added here. A
    // null case leaves out the whole object, which is not the same as an empty one.
    if (c.elevation) json += L",\"layerElevation\":{\"type\":\"CIMLayerElevationSurface\"," + std::wstring(c.elevation) + L"}";
    if (c.properties) json += L",\"layer3DProperties\":{\"type\":\"CIM3DLayerProperties\"," + std::wstring(c.properties) + L"}";
    json += L"}";
    auto layer = FromCIM<ICIMLayerDefinition>(json);
    ASSERT_TRUE(layer);
    ComPtr<IJSONObject> out = ovra::CreateJSONObject();
    EXPECT_EQ(helper->WriteElevationInfo(layer.get(), nullptr, nullptr, out.get()), S_OK);
    EXPECT_EQ(Text(out.get()), c.expected);
  }
}

// Scale ranges from scales or, in scenes, from visibility distances, beside or inside "layerDefinition".
TEST(JSONLayerHelperScaleRange, ScalesAndDistances) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  // Comparisons with NaN are false, so a test written only as "skip when not positive" could let
  // it through. The case makes sure that no key is written for it.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    // Scales lose their fraction and are not rounded: 50000.7 gives 50000. Values above the 32-bit
    // range stop at 2147483647. Distances are multiplied by 3.5, so 100 gives 350 and 1000 gives
    // 3500, and they change places because the nearest distance is the largest scale.
    double minimum, maximum;  // scales, or distances with `distances`
    bool distances, inside;
    // What the target holds before the call. An existing "layerDefinition" must keep its members,
    // and a missing one is created only when there is a scale to put in it.
    const wchar_t* before;
    const char* expected;
  } cases[] = {
      {"scales beside", 50000.7, 1000.2, false, false, L"{}", R"({"minScale":50000,"maxScale":1000})"},
      {"scales inside", 50000, 0, false, true, L"{}", R"({"layerDefinition":{"minScale":50000}})"},
      {"no scales inside: no layerDefinition", 0, 0, false, true, L"{}", R"({})"},
      {"no scales inside an existing layerDefinition", 0, 0, false, true, L"{\"layerDefinition\":{\"a\":1}}",
       R"({"layerDefinition":{"a":1}})"},
      {"negative and NaN scales", -5, nan, false, false, L"{}", R"({})"},
      {"a scale of 1e12 is clamped", 1e12, 0, false, false, L"{}", R"({"minScale":2147483647})"},
      {"distances: the nearest gives maxScale", 100, 1000, true, true, L"{}",
       R"({"layerDefinition":{"maxScale":350,"minScale":3500}})"},
      {"no distance limits", -1, -1, true, false, L"{}", R"({})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = NewFeatureLayer();
    // Distances live in the layer's 3D properties, which a layer may lack, so they are created
    // here. WriteScaleRange answers E_FAIL when it is asked for distances and there are none, as
    // ArgumentChecks shows.
    if (c.distances) {
      auto properties = ovra::CreateAs<ICIM3DLayerProperties>(CLSID_CIM3DLayerProperties);
      properties->put_MinDistance(c.minimum);
      properties->put_MaxDistance(c.maximum);
      layer->putref_Layer3DProperties(properties.get());
    } else {
      layer->put_MinScale(c.minimum);
      layer->put_MaxScale(c.maximum);
    }
    // The target is parsed again for each case, so keys from one case cannot show up in the next.
    ComPtr<IJSONObject> out = ParseObject(c.before);
    EXPECT_EQ(helper->WriteScaleRange(layer.get(), c.distances ? VARIANT_TRUE : VARIANT_FALSE,
                                      c.inside ? VARIANT_TRUE : VARIANT_FALSE, out.get()),
              S_OK);
    EXPECT_EQ(Text(out.get()), c.expected);
  }
}

TEST(JSONLayerHelperFloorInfo, FeatureAndSceneLayersReadBack) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  for (const wchar_t* layerType : {L"CIMFeatureLayer", L"CIMSceneServiceLayer"}) {
    SCOPED_TRACE(ole::ToUtf8(layerType));
    // Both layer types use the same settings, but a feature layer keeps them in its feature table
    // and a scene layer on the layer itself. The helper has to look in the right place for each.
    const std::wstring settings = L"\"layerFloorFilterSettings\":{\"type\":\"CIMLayerFloorFilterSettings\","
                                  L"\"floorField\":\"LEVEL_ID\",\"filterType\":3}";
    const std::wstring json = std::wstring(L"{\"type\":\"") + layerType + L"\",\"name\":\"L\"," +
                              (std::wstring(layerType) == L"CIMFeatureLayer"
                                   ? L"\"featureTable\":{\"type\":\"CIMFeatureTable\"," + settings + L"}}"
                                   : settings + L"}");
    auto layer = FromCIM<ICIMLayerDefinition>(json);
    ASSERT_TRUE(layer);
    LayerJSON web(L"{\"layerDefinition\":{}}");
    // The writer gets the "layerDefinition" child and not the layer's JSON. The check below prints
    // the root, so it also shows that the child is the object inside it and not a copy.
    ComPtr<IJSONObject> definition = web.json.GetChild(L"layerDefinition").Get();
    EXPECT_EQ(helper->WriteFloorInfo(layer.get(), definition.get()), S_OK);
    EXPECT_EQ(Text(web.object.get()), R"({"layerDefinition":{"floorInfo":{"floorField":"LEVEL_ID"}}})");

    // The target of the reading has no floor settings yet. A feature layer is given an empty
    // feature table, since that is where its settings belong.
    auto read = FromCIM<ICIMLayerDefinition>(std::wstring(L"{\"type\":\"") + layerType + L"\",\"name\":\"L\"" +
                                             (std::wstring(layerType) == L"CIMFeatureLayer"
                                                  ? L",\"featureTable\":{\"type\":\"CIMFeatureTable\"}}"
                                                  : L"}"));
    // Unlike the writer, the reader takes the whole layer JSON and finds "layerDefinition" in it.
    ovra::ReadLayerFloorField(web.json, read.get());
    // The web JSON carries only the field name, yet the filter type 3 is part of this comparison,
    // so the reader has to set that type by itself.
    EXPECT_EQ(CIMText(read.get()), CIMText(layer.get()));
  }
  // No floor field: nothing.
  auto plain = NewFeatureLayer();
  ComPtr<IJSONObject> out = ovra::CreateJSONObject();
  EXPECT_EQ(helper->WriteFloorInfo(plain.get(), out.get()), S_OK);
  EXPECT_EQ(Text(out.get()), "{}");
}

TEST(JSONLayerHelperDisplayFilters, ReadBackByTheImport) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  // The two filters meet at the scale 100000, where one range ends and the other begins, so
  // swapped minimum and maximum values would show after the round trip.
  auto layer = FromCIM<ICIMLayerDefinition>(
      L"{\"type\":\"CIMFeatureLayer\",\"name\":\"L\",\"enableDisplayFilters\":true,\"displayFiltersType\":1,"
      L"\"displayFilters\":[{\"type\":\"CIMDisplayFilter\",\"name\":\"large\",\"whereClause\":\"pop > 1000\","
      L"\"minScale\":0,\"maxScale\":100000},{\"type\":\"CIMDisplayFilter\",\"name\":\"all\",\"whereClause\":\"1=1\","
      L"\"minScale\":100000,\"maxScale\":0}]}");
  ASSERT_TRUE(layer);
  LayerJSON web(L"{}");
  EXPECT_EQ(helper->WriteDisplayFilters(layer.get(), web.object.get()), S_OK);
  const std::string written = Text(web.object.get());
  // Only the start of the object is matched here; the filters themselves are checked by reading
  // them back.
  ASSERT_NE(written.find(R"("displayFilterInfo":{"filterMode":"scale")"), std::string::npos) << written;

  auto read = NewFeatureLayer();
  ovra::ReadDisplayFilters(web.json, read.get());
  ComPtr<IArrayOfCIMDisplayFilter> original, back;
  Kesh::As<ICIMFeatureLayerDefinition>(layer.get())->get_DisplayFilters(&original);
  Kesh::As<ICIMFeatureLayerDefinition>(read.get())->get_DisplayFilters(&back);
  // Compares the two arrays as a whole, with names, clauses, scales and order. The layer's own
  // switch and filter type are not part of it.
  EXPECT_TRUE(IsEqual(original.get(), back.get())) << written << "\n" << CIMText(back.get());
}

// A standalone table's charts, in list order, as a layer's.
TEST(JSONLayerHelperCharts, TableChartsInListOrder) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  auto table = FromCIM<ICIMStandaloneTableDefinition>(
      L"{\"type\":\"CIMStandaloneTable\",\"name\":\"T\",\"charts\":[{\"type\":\"CIMChart\",\"name\":\"first\"},"
      L"{\"type\":\"CIMChart\",\"name\":\"second\"}]}");
  ASSERT_TRUE(table);
  ComPtr<IJSONObject> out = ovra::CreateJSONObject();
  EXPECT_EQ(helper->WriteTableCharts(table.get(), out.get()), S_OK);
  const std::string written = Text(out.get());
  // A chart's CIM name is written as its web "id", which is what the search looks for.
  const size_t first = written.find(R"("id":"first")"), second = written.find(R"("id":"second")");
  // Both positions are asserted before they are compared, since npos is the largest size_t and
  // would make the order check meaningless.
  ASSERT_NE(first, std::string::npos) << written;
  ASSERT_NE(second, std::string::npos) << written;
  EXPECT_LT(first, second) << written;
  // rfind with position 0 can only match at the very start, so this is a starts-with test:
  // "charts" must be the first key and hold an array.
  EXPECT_EQ(written.rfind(R"({"charts":[{"type":"chart")", 0), 0u) << written;
}

TEST(JSONLayerHelperCharts, NoChartsWriteNothing) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  // The array is there but has no elements. That must count as no charts, just like the layer
  // without an array in ArgumentChecks, and must not write an empty "charts".
  auto layer = FromCIM<ICIMLayerDefinition>(L"{\"type\":\"CIMFeatureLayer\",\"name\":\"L\",\"charts\":[]}");
  ASSERT_TRUE(layer);
  ComPtr<IJSONObject> out = ovra::CreateJSONObject();
  EXPECT_EQ(helper->WriteCharts(layer.get(), out.get()), S_FALSE);
  EXPECT_EQ(Text(out.get()), "{}");
}

// The three calls go up in priority: neither source gives S_OK and an empty id, the option alone
// is used as it is, and the map's own surface wins over the option once it is set.
TEST(JSONLayerHelperGround, SurfaceOfTheMapElseTheOption) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  auto map = ovra::CreateAs<ICIMMap>(CLSID_CIMMap);
  ASSERT_TRUE(map);
  auto options = ovra::CreateAs<IPropertySet>(CLSID_PropertySet);
  Variant option(L"CIMPATH=option-ground.json");
  ASSERT_EQ(options->SetProperty(BString(L"groundSurfaceId"), option), S_OK);
  BString id;
  EXPECT_EQ(helper->GetGroundSurfaceID(map.get(), nullptr, id.Out()), S_OK);
  EXPECT_TRUE(id.IsEmpty());
  EXPECT_EQ(helper->GetGroundSurfaceID(map.get(), options.get(), id.Out()), S_OK);
  EXPECT_EQ(id.str(), L"CIMPATH=option-ground.json");
  // The options are still passed after this, so the last check shows that the map comes first and
  // not merely that it is read.
  map->put_GroundSurfaceURI(L"CIMPATH=ground.json");
  EXPECT_EQ(helper->GetGroundSurfaceID(map.get(), options.get(), id.Out()), S_OK);
  EXPECT_EQ(id.str(), L"CIMPATH=ground.json");
}

TEST(JSONLayerHelperDrawing, WithoutRendererOnlyTheFeatureReduction) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  // The cluster reduction has a renderer of its own. It must not be taken for the layer's
  // renderer, which is missing here, so no "drawingInfo" may appear.
  auto layer = FromCIM<ICIMLayerDefinition>(
      L"{\"type\":\"CIMFeatureLayer\",\"name\":\"L\",\"featureReduction\":{\"type\":\"CIMClusterFeatureReduction\","
      L"\"enabled\":true,\"clusterRadius\":40,\"renderer\":{\"type\":\"CIMSimpleRenderer\"}}}");
  ASSERT_TRUE(layer);
  ComPtr<IJSONObject> out = ovra::CreateJSONObject();
  EXPECT_EQ(helper->WriteDrawingInfo(1, nullptr, layer.get(), 0, out.get()), S_OK);
  const std::string written = Text(out.get());
  EXPECT_EQ(written.find("drawingInfo"), std::string::npos) << written;
  EXPECT_NE(written.find(R"("featureReduction":{)"), std::string::npos) << written;
}

// A renderer web JSON has no form for: "drawingInfo" stays, without "renderer".
TEST(JSONLayerHelperDrawing, ARendererWithoutWebFormLeavesNoRenderer) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  auto layer = FromCIM<ICIMLayerDefinition>(
      L"{\"type\":\"CIMFeatureLayer\",\"name\":\"L\",\"renderer\":{\"type\":\"CIMVectorFieldRenderer\"}}");
  ASSERT_TRUE(layer);
  ComPtr<IJSONObject> out = ovra::CreateJSONObject();
  ASSERT_EQ(helper->WriteDrawingInfo(1, nullptr, layer.get(), 0, out.get()), S_OK);
  // The call still answers S_OK, so a caller cannot learn from the result that the renderer was
  // left out and has to look for the key.
  EXPECT_EQ(Text(out.get()), R"({"drawingInfo":{}})");
}

// A symbol resolver (a web style) stands in its own style reference for a 3D scene symbol it
// keeps; a web map's symbol, which has no form that refers to a style, is written as before.
TEST(JSONLayerHelperDrawing, TheSymbolResolverStandsInForSceneSymbols) {
  const ovra::test::TempDir temp("layer-helper-style");
  const std::filesystem::path& folder = temp.Path();
  ASSERT_FALSE(folder.empty());
  std::filesystem::create_directories(folder / "out");
  ComPtr<IProjectDocument> document;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, document.OutVoid()));
  ASSERT_EQ(S_OK, document->New(BString((folder / "doc.msd").wstring()).get()));
  ComPtr<IWebStyle> style;
  auto* object = new ovra::WebStyle(nullptr);  // starts with one reference
  // QueryInterface adds a reference for the smart pointer. The Release on the next line then gives
  // up the one from new, which leaves the smart pointer as the only owner.
  ASSERT_EQ(S_OK, static_cast<IWebStyle*>(object)->QueryInterface(IID_IWebStyle, style.OutVoid()));
  static_cast<IWebStyle*>(object)->Release();
  ASSERT_EQ(S_OK, style->Init(document.As<ICIMRepository>().get(), BString((folder / "out").wstring()).get(),
                              BString(L"http://host/items/7/").get(), VARIANT_TRUE, VARIANT_FALSE, VARIANT_FALSE, 100));
  // The symbol has a 3D object marker as its only layer, so it is a scene symbol that the style
  // can keep as an item.
  auto layer = FromCIM<ICIMLayerDefinition>(
      L"{\"type\":\"CIMFeatureLayer\",\"name\":\"L\",\"renderer\":{\"type\":\"CIMSimpleRenderer\",\"symbol\":"
      L"{\"type\":\"CIMSymbolReference\",\"symbol\":{\"type\":\"CIMPointSymbol\",\"symbolLayers\":[{\"type\":"
      L"\"CIMObjectMarker3D\",\"enable\":true,\"size\":10}]}}}}");
  ASSERT_TRUE(layer);
  // Writes the same layer with a given resolver, or none, and returns the text. A new helper for
  // each call keeps a resolver from reaching the next one. The kind is 1 for a scene and 0 for a
  // web map.
  auto symbolOf = [&](IUnknown* resolver, LONG kind) {
    auto helper = NewHelper();
    helper->put_SymbolResolver(resolver);
    ComPtr<IJSONObject> out = ovra::CreateJSONObject();
    EXPECT_EQ(helper->WriteDrawingInfo(1, nullptr, layer.get(), kind, out.get()), S_OK);
    return Text(out.get());
  };
  const std::string scene = symbolOf(style.get(), 1), plainScene = symbolOf(nullptr, 1);
  // The URL is relative to the output, not the address given to Init. The match stops at the
  // opening quote of the name, so the test does not depend on how the style names the symbol.
  EXPECT_NE(scene.find(R"("type":"styleSymbolReference","styleUrl":"./resources/styles/root.json","name":")"),
            std::string::npos) << scene;
  EXPECT_EQ(plainScene.find("styleSymbolReference"), std::string::npos) << plainScene;
  LONG items = 0;
  ASSERT_EQ(S_OK, style->get_ItemCount(&items));
  // Two scene texts have been written by now, but only the first with the resolver, so the style
  // must hold exactly one item.
  EXPECT_EQ(1, items);
  // With kind 0 the resolver must make no difference at all, so the whole texts are compared.
  EXPECT_EQ(symbolOf(style.get(), 0), symbolOf(nullptr, 0));
}

// The "symbol" member of a simple renderer drawing polygons with one solid fill.
const wchar_t kPolygonFill[] =
    L"\"symbol\":{\"type\":\"CIMSymbolReference\",\"symbol\":{\"type\":\"CIMPolygonSymbol\",\"symbolLayers\":"
    L"[{\"type\":\"CIMSolidFill\",\"enable\":true,\"color\":{\"type\":\"CIMRGBColor\",\"values\":[1,2,3,100]}}]}}";

// Polygons extruded by an expression hand it to the renderer writer; other extrusion kinds and layers of
// other geometries do not.
TEST(JSONLayerHelperDrawing, ExtrusionExpressionOfPolygons) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  const std::wstring symbol = kPolygonFill;
  // The second and third cases each change one number of the first: the extrusion type from 3 to
  // 1, or the geometry type from 4 to 1. A wrong result therefore points at the condition that
  // failed.
  struct Case {
    const char* name;
    const wchar_t* renderer;
    LONG geometryType;
    LONG extrusionType;
    bool valueExpression;
  } cases[] = {
      {"polygons extruded by an expression", L"CIMSimpleRenderer", 4, 3, true},
      {"another extrusion kind", L"CIMSimpleRenderer", 4, 1, false},
      {"points", L"CIMSimpleRenderer", 1, 3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = FromCIM<ICIMLayerDefinition>(
        L"{\"type\":\"CIMFeatureLayer\",\"name\":\"L\",\"renderer\":{\"type\":\"" + std::wstring(c.renderer) +
        L"\"," + symbol + L"},\"extrusion\":{\"type\":\"CIMExtrusion\",\"extrusionType\":" +
        std::to_wstring(c.extrusionType) + L",\"expression\":\"$feature.height\"}}");
    ASSERT_TRUE(layer);
    ComPtr<IJSONObject> out = ovra::CreateJSONObject();
    // The geometry type is an argument and not part of the layer, so the points case can keep the
    // polygon symbol and still count as points.
    ASSERT_EQ(helper->WriteDrawingInfo(c.geometryType, nullptr, layer.get(), 1, out.get()), S_OK);
    const std::string written = Text(out.get());
    // Asserted first because the cases that expect no "valueExpression" would also pass if no
    // renderer had been written.
    ASSERT_NE(written.find(R"({"drawingInfo":{"renderer":{)"), std::string::npos) << written;
    EXPECT_EQ(written.find(R"("valueExpression":"$feature.height")") != std::string::npos, c.valueExpression) << written;
    // Without a map there is no map type 0: no "scaleSymbols".
    EXPECT_EQ(written.find("scaleSymbols"), std::string::npos) << written;
  }
}

// The extrusion's expression info stands in for an empty expression; values in feet are scaled to metres,
// metres and an unknown unit code are not.
TEST(JSONLayerHelperDrawing, ExtrusionExpressionInfoAndUnit) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  struct Case {
    const char* name;
    // Only the expression and the unit vary. The extrusion type 3 and the geometry type 4 used
    // below are the pair for which the expression is written.
    const wchar_t* extrusion;  // members of the CIMExtrusion after its type and kind
    // The closing quote is part of the match, so a factor appended for metres or for the unknown
    // unit would make the case fail. For feet the expression is put in parentheses, so that a sum
    // such as a + b would be scaled as a whole and not just its last term.
    const char* valueExpression;
  } cases[] = {
      {"feet", L"\"expression\":\"$feature.h\",\"unit\":3", R"("valueExpression":"($feature.h) * 0.304800")"},
      {"metres", L"\"expression\":\"$feature.h\",\"unit\":9", R"("valueExpression":"$feature.h")"},
      {"unknown unit", L"\"expression\":\"$feature.h\",\"unit\":-77", R"("valueExpression":"$feature.h")"},
      {"expression info", L"\"expression\":\"\",\"expressionInfo\":{\"type\":\"CIMExpressionInfo\",\"expression\":\"$feature.z\"}",
       R"("valueExpression":"$feature.z")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto layer = FromCIM<ICIMLayerDefinition>(
        L"{\"type\":\"CIMFeatureLayer\",\"name\":\"L\",\"renderer\":{\"type\":\"CIMSimpleRenderer\"," +
        std::wstring(kPolygonFill) + L"},\"extrusion\":{\"type\":\"CIMExtrusion\",\"extrusionType\":3," +
        std::wstring(c.extrusion) + L"}}");
    ASSERT_TRUE(layer);
    ComPtr<IJSONObject> out = ovra::CreateJSONObject();
    ASSERT_EQ(helper->WriteDrawingInfo(4, nullptr, layer.get(), 1, out.get()), S_OK);
    const std::string written = Text(out.get());
    EXPECT_NE(written.find(c.valueExpression), std::string::npos) << written;
  }
}

// A layer drawn with a tree style's symbol is a tree layer: its simple renderer is written in the tree form
// (the style's default tree, "Other" in a scene) and a thematic tree layer keeps one size variable, its height.
TEST(JSONLayerHelperDrawing, TreeLayersWriteTheTreeRenderer) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  struct Case {
    const char* name;
    // The second style is spelled in small letters but written with its usual capitals, so style
    // names are matched without regard to case and the known spelling goes into the JSON.
    const wchar_t* style;
    const char* symbol;  // the scene symbol written
    // The layer has three equal size variables. Thematic trees keep one of them; the other two
    // cases keep all three.
    size_t sizeVariables;
  } cases[] = {
      {"thematic trees", L"OvraThematicTreesStyle",
       R"("symbol":{"type":"styleSymbolReference","styleName":"OvraThematicTreesStyle","name":"Other"})", 1},
      {"realistic trees", L"ovrarealistictreesstyle",
       R"("symbol":{"type":"styleSymbolReference","styleName":"OvraRealisticTreesStyle","name":"Other"})", 3},
      {"another style", L"ParkStyle", R"("symbol":{"type":"styleSymbolReference","styleName":"ParkStyle","name":"bench"})",
       3},
  };
  const std::wstring size = L"{\"type\":\"CIMSizeVisualVariable\",\"field\":\"h\",\"minSize\":1,\"maxSize\":30}";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the third case gives its symbol a name, "bench", and that name is written unchanged.
    // The tree cases have none and are written as "Other".
    const bool other = std::string(c.name) == "another style";
    auto layer = FromCIM<ICIMLayerDefinition>(
        L"{\"type\":\"CIMFeatureLayer\",\"name\":\"Trees\",\"renderer\":{\"type\":\"CIMSimpleRenderer\","
        L"\"symbol\":{\"type\":\"CIMSymbolReference\",\"stylePath\":\"" + std::wstring(c.style) + L"\"" +
        (other ? L",\"symbolName\":\"bench\"" : L"") + L"},\"visualVariables\":[" + size + L"," + size + L"," +
        size + L"]}}");
    ASSERT_TRUE(layer);
    ComPtr<IJSONObject> out = ovra::CreateJSONObject();
    ASSERT_EQ(helper->WriteDrawingInfo(1, nullptr, layer.get(), 1, out.get()), S_OK);
    const std::string written = Text(out.get());
    EXPECT_NE(written.find(c.symbol), std::string::npos) << written;
    size_t count = 0;
    // Counts the occurrences by searching on from one character past the last hit until nothing is
    // found.
    for (size_t at = written.find("\"sizeInfo\""); at != std::string::npos; at = written.find("\"sizeInfo\"", at + 1))
      ++count;
    EXPECT_EQ(count, c.sizeVariables) << written;
    // The layer's own renderer is not changed.
    BString path;
    ComPtr<ICIMSymbolReference> symbol;
    Kesh::As<ICIMSimpleRenderer>(Kesh::LayerUtil::GetRenderer(layer.get()).get())->get_Symbol(symbol.GetAddressOf());
    BString name;
    // The tree cases must still have no symbol name here. Had the writer put "Other" into the
    // layer's own symbol and not just into the output, this would be true for them and the check
    // would fail.
    EXPECT_EQ(symbol->get_SymbolName(name.Out()) == S_OK && !name.IsEmpty(), other);
  }
}

// The sample document's layers: renderer, labels and scale symbols written by the helper, read back by the
// import's feature layer reader into renderers and label classes equal to the document's.
class SampleDrawingInfo : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so the tests can use the map without
  // checking it again.
  void SetUp() override {
    engine_ = webmaptest::OpenFirstMap(ovra::test::SamplesDir() / "countries.msd", document_, map_);
    ASSERT_TRUE(engine_);
  }

  // Members are destroyed in reverse order, so the engine map goes first, then the map definition
  // and last the document they were opened from.
  ComPtr<IProjectDocument> document_;
  ComPtr<ICIMMapDefinition> map_;
  ComPtr<IMEMap> engine_;
};

TEST_F(SampleDrawingInfo, RenderersAndLabelsAsTheLayerResourceAndReadBack) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  auto layers = engine_.As<IMELayerContainer>();
  ASSERT_TRUE(layers);
  LONG count = 0;
  ASSERT_EQ(layers->get_LayerCount(&count), S_OK);
  ASSERT_EQ(count, 2);
  const auto golden = ovra::test::SourceDir() / "Kesh/Rendix/Osmirex/json/tests/golden";
  // Text files often end in a line break and the written JSON does not, so it is cut off before
  // comparing. Line breaks inside the text are left alone and still count.
  auto trimmed = [](std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  };
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMELayer> layer;
    ComPtr<ICIMLayerDefinition> definition;
    ASSERT_EQ(layers->get_Layer(i, &layer), S_OK);
    ASSERT_EQ(layer->get_LayerDefinition(&definition), S_OK);
    LONG geometryType = 0;
    // The helper does not work out the geometry type from the definition; it comes from the engine
    // layer and is passed to both writes below.
    layer->get_GeometryType(&geometryType);
    BString name;
    definition->get_Name(name.Out());
    SCOPED_TRACE(name.ToUtf8());
    std::string lower = name.ToUtf8();
    // The reference files are named after the layer in small letters. The cast matters because
    // tolower is undefined for negative values, which plain char can have for bytes above 127.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

    ComPtr<IJSONObject> layerDefinition = ovra::CreateJSONObject();
    ASSERT_EQ(helper->WriteDrawingInfo(geometryType, map_.get(), definition.get(), 0, layerDefinition.get()), S_OK);
    const JSONObj drawingInfo = JSONObj(layerDefinition.get()).GetChild(L"drawingInfo");
    ASSERT_TRUE(drawingInfo) << Text(layerDefinition.get());
    // The renderer and labels the layer resource gives the same layer.
    EXPECT_EQ(Text(drawingInfo.GetChild(L"renderer").Get()),
              trimmed(ovra::test::ReadText(golden / (lower + "-renderer.json"))));
    BString labels;
    // The array is asserted before its pointer is used on the next line, as a layer without labels
    // would have none.
    ASSERT_TRUE(drawingInfo.GetArray(L"labelingInfo"));
    drawingInfo.GetArray(L"labelingInfo").Get()->ToJSONString(labels.Out());
    EXPECT_EQ(labels.ToUtf8(), trimmed(ovra::test::ReadText(golden / (lower + "-labelingInfo-corvane.json"))));
    EXPECT_EQ(drawingInfo.GetBool(L"scaleSymbols"), VARIANT_FALSE);

    // Read back by the import's feature layer reader and written again: the same drawing info.
    ComPtr<IJSONObject> web = ovra::CreateJSONObject();
    // The reader expects a whole layer, so the written definition is wrapped in one with a layer
    // type and with labels switched on.
    web->AddString(BString(L"layerType"), BString(L"ZintarFeatureLayer"));
    web->AddBoolean(BString(L"showLabels"), VARIANT_TRUE);
    web->AddObject(BString(L"layerDefinition"), layerDefinition.get());
    Converter converter;
    auto read = NewFeatureLayer();
    ovra::ReadGeoFeatureLayerProperties(*converter.object, JSONObj(web.get()),
                                        Kesh::As<ICIMGeoFeatureLayerDefinition>(read.get()).get());
    ComPtr<IJSONObject> again = ovra::CreateJSONObject();
    // Uses the same geometry type and map as the first write, so a difference between the two
    // texts can only come from the layer that was read back.
    ASSERT_EQ(helper->WriteDrawingInfo(geometryType, map_.get(), read.get(), 0, again.get()), S_OK);
    EXPECT_EQ(Text(again.get()), Text(layerDefinition.get()));
  }
}

// A map whose map type is not 0 gets no "scaleSymbols"; slot 4 reads only -1 as a scene.
TEST_F(SampleDrawingInfo, ScaleSymbolsOnlyForMapsOfType0) {
  auto helper = NewHelper();
  ASSERT_TRUE(helper);
  auto layers = engine_.As<IMELayerContainer>();
  ComPtr<IMELayer> layer;
  ComPtr<ICIMLayerDefinition> definition;
  ASSERT_EQ(layers->get_Layer(0, &layer), S_OK);
  ASSERT_EQ(layer->get_LayerDefinition(&definition), S_OK);
  LONG geometryType = 0;
  layer->get_GeometryType(&geometryType);

  ComPtr<IJSONObject> asMap = ovra::CreateJSONObject(), asValue1 = ovra::CreateJSONObject();
  ASSERT_EQ(helper->WriteDrawingInfo(geometryType, map_.get(), definition.get(), 0, asMap.get()), S_OK);
  // The two methods read their number differently. WriteDrawingInfo is given 1 for a scene
  // elsewhere in these tests, but here 1 must give the same text as a web map.
  ASSERT_EQ(helper->WriteDrawingInfoForView(geometryType, map_.get(), definition.get(), 1, asValue1.get()), S_OK);
  EXPECT_EQ(Text(asValue1.get()), Text(asMap.get()));
  ComPtr<IJSONObject> asScene = ovra::CreateJSONObject();
  // VARIANT_TRUE is -1, the value that does select a scene.
  ASSERT_EQ(helper->WriteDrawingInfoForView(geometryType, map_.get(), definition.get(), VARIANT_TRUE, asScene.get()),
            S_OK);
  EXPECT_NE(Text(asScene.get()), Text(asMap.get()));

  auto scene = Kesh::As<ICIMMap>(map_.get());
  // Changes the map opened for this test, so it has to come after the comparisons above, which
  // need the original type. Each test opens its own map in SetUp.
  ASSERT_EQ(scene->put_MapType(1), S_OK);
  ComPtr<IJSONObject> inScene = ovra::CreateJSONObject();
  ASSERT_EQ(helper->WriteDrawingInfo(geometryType, map_.get(), definition.get(), 0, inScene.get()), S_OK);
  const std::string written = Text(inScene.get());
  // The renderer must still be there, so that a missing "scaleSymbols" is not simply the result of
  // nothing having been written.
  EXPECT_NE(written.find(R"("renderer":{)"), std::string::npos) << written;
  EXPECT_EQ(written.find("scaleSymbols"), std::string::npos) << written;
}

// The result tells whether an old value was removed, not whether the new one was written: "{}"
// gives false and still gets the unit. The old value may be of any type, and the replaced key
// moves to the end, so "unit" lands behind "mode".
TEST(ReplaceJSONProperty, Cases) {
  struct Case {
    const wchar_t* before;  // null: an empty wrapper
    bool removed;
    const char* after;
  } cases[] = {
      {nullptr, false, "<none>"},
      {L"{}", false, R"({"unit":"feet"})"},
      {L"{\"unit\":\"meters\",\"mode\":\"onTheGround\"}", true, R"({"mode":"onTheGround","unit":"feet"})"},
      {L"{\"unit\":{\"a\":1}}", true, R"({"unit":"feet"})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    ComPtr<IJSONObject> object = c.before ? ParseObject(c.before) : nullptr;
    // The wrapper refers to the same object, so the change made through it can be read from the
    // object afterwards. In the first case both are empty, and the call has to return false
    // without writing.
    JSONObj json(object.get());
    EXPECT_EQ(ovra::ReplaceJSONProperty(json, L"unit", L"feet"), c.removed);
    EXPECT_EQ(Text(object.get()), c.after);
  }
}

}  // namespace
