// The map-level export writers over an imported sample: what they write reads back into the same map.
#include <memory>
#include <string>

#include <gdal.h>
#include <cpl_vsi.h>
#include <gtest/gtest.h>

#include <Modelra/BookmarkThumbnail.h>
#include <Qzbase/Base64.h>

#include "DecodedImageSize.h"
#include "ExportWritersTestSupport.h"
#include "webmap/ApplicationPropertiesWriter.h"
#include "webmap/BookmarkWriter.h"
#include "webmap/FloorInfoWriter.h"
#include "webmap/WidgetWriter.h"
#include <Qzbase/GdalDrivers.h>

namespace {

using Kesh::JSONWrapper::JSONArr;
using Kesh::JSONWrapper::JSONObj;
using namespace webmaptest;

// What one import leaves behind. The project is kept beside the map because the resolver and the
// thumbnail lookup need it later; the map is the document's first map definition.
struct Imported {
  ComPtr<IProjectDocument> project;
  ComPtr<ICIMMapDocument> document;
  ComPtr<ICIMMapDefinition> map;
};

// The checks are EXPECT and not ASSERT because a fatal assertion can only be used in a function
// that returns void. A failed import therefore still returns, and the caller has to assert on the
// map.
Imported Import(Converter& converter, IJSONObject* webMap, const ovra::test::TempDir& folder, const char* name) {
  Imported result;
  result.project = ovra::CreateProjectDocument();
  EXPECT_EQ(result.project->New((folder.Path() / name).wstring().c_str()), S_OK);
  EXPECT_EQ(converter.converter->ConvertWebMapToCIM(webMap, result.project.get(), result.document.GetAddressOf()),
            S_OK);
  ComPtr<IArrayOfCIMDefinition> maps;
  ComPtr<ICIMDefinition> first;
  if (result.document && result.document->get_MapDefinitions(maps.GetAddressOf()) == S_OK && maps &&
      SUCCEEDED(maps->get_Item(0, first.GetAddressOf())))
    result.map = first.As<ICIMMapDefinition>();
  EXPECT_TRUE(result.map);
  return result;
}

// A null on either side counts as unequal, so a setting missing from both maps fails the
// comparison instead of passing it.
bool Equal(IUnknown* a, IUnknown* b) {
  ComPtr<IClone> clone = ComPtr<IUnknown>(a).As<IClone>();
  VARIANT_BOOL equal = VARIANT_FALSE;
  return clone && b && SUCCEEDED(clone->IsEqual(ComPtr<IUnknown>(b).As<IClone>().get(), &equal)) && equal;
}

// The interface type is deduced from the getter, so a call names just the property. The HRESULT is
// not looked at: a property that is not set comes back as null.
template <class I>
ComPtr<I> Member(ICIMMapDefinition* map, HRESULT (ICIMMap::*get)(I**)) {
  ComPtr<I> value;
  (MapView(map).get()->*get)(value.GetAddressOf());
  return value;
}

// The sample with bookmarks, sliders, floors and search is imported; its bookmarks, widgets, search and
// floor info are written again (its layer time-enabled so that the time slider is too), put in place of the
// sample's own and imported once more: the second map has the first one's sliders, map time, search and
// floor filter, its bookmark's name and place, and a thumbnail of the web size.
TEST(MapExtrasRoundTrip, WidgetsAndSearchSample) {
  const std::string text = ovra::test::ReadText(ovra::test::SamplesDir() / "webmaps/widgets-and-search.json");
  ASSERT_FALSE(text.empty());
  // Declared before the converters and imports, so it is destructed after them, when their
  // references to the projects in this folder are gone.
  ovra::test::TempDir folder;
  Converter first;
  const Imported one = Import(first, ParseObject(ole::FromUtf8(text).c_str()).get(), folder, "first.msd");
  ASSERT_TRUE(one.map);

  // The key is the layer's id in the web map, while the value is the CIM definition the import
  // made from it.
  auto layer = first->LayersByWebMapId().find(L"capitals");
  ASSERT_NE(layer, first->LayersByWebMapId().end());
  auto time = ovra::CreateAs<ICIMTimeDimension>(CLSID_CIMTimeTableDefinition);
  time->put_UseTime(VARIANT_TRUE);
  time->put_StartTimeField(L"founded");
  // The time dimension goes onto the definition that the writers see through the document, so it
  // has to be set before the widgets are written.
  layer->second->putref_TimeDimension(time.get());
  // This test writes no layers, so the JSON carrying the layer's web map id is recorded by hand
  // before the writers run.
  first->RememberWrittenJSON(layer->second.As<ICIMDefinition>().get(),
                             JSONObj(ParseObject(L"{\"id\": \"capitals\"}").get()));

  ComPtr<IUnknown> resolver;
  ASSERT_EQ(ovra::CreateDocumentMapResolver(one.document.get(), one.project.As<ICIMRepository>().get(),
                                            folder.Path().wstring().c_str(), resolver.GetAddressOf()),
            S_OK);
  ComPtr<IArrayOfCIMDefinition> definitions, tables;
  one.document->get_LayerDefinitions(definitions.GetAddressOf());
  one.document->get_TableDefinitions(tables.GetAddressOf());

  JSONObj webMap(ParseObject(ole::FromUtf8(text).c_str()).get());
  // The sample's own parts are removed first, so that nothing of them can reach the second import
  // if a writer leaves something out. The layers stay as they were.
  for (const wchar_t* key : {L"bookmarks", L"widgets", L"applicationProperties"}) webMap.RemoveProperty(key);
  JSONObj initialState(ovra::CreateJSONObject().get());
  const JSONArr bookmarks = ovra::WriteBookmarks(*first.object, one.map.get(), resolver.get(), nullptr);
  // Besides returning the widgets, this call fills initialState, which is checked further down.
  const JSONObj widgets = ovra::WriteWidgets(*first.object, one.map.get(), definitions.get(), resolver.get(), false,
                                             initialState);
  BString warnings;
  const JSONObj search =
      ovra::WriteApplicationProperties(*first.object, one.map.get(), definitions.get(), tables.get(), std::addressof(warnings));
  webMap.AddProperty(L"bookmarks", bookmarks);
  webMap.AddProperty(L"widgets", widgets);
  webMap.AddProperty(L"applicationProperties", search);
  EXPECT_TRUE(warnings.IsEmpty());
  EXPECT_EQ(JSONText(initialState.Get()), "{\"timeExtent\":[-23000000000000,-6000000000000]}");

  // The floor info names layers by their CIM URIs.
  ComPtr<IJSONObject> floors = ovra::CreateJSONObject();
  ovra::WriteMapFloorInfo(Member(one.map.get(), &ICIMMap::get_FloorAwareMapProperties), floors.get());
  BString layerURI;
  layer->second->get_URI(layerURI.Out());
  // The layer made time-enabled above is also the one that the floor info refers to as its level
  // layer.
  EXPECT_EQ(JSONObj(floors.get()).GetNestedString(L"mapFloorInfo.levelLayer.layerUri"), layerURI.c_str());
  EXPECT_EQ(JSONObj(floors.get()).GetNestedString(L"mapFloorInfo.levelLayer.levelNumberField"), L"floor");

  // A fresh converter, so nothing remembered during the first import or the writing can help the
  // second one.
  Converter second;
  const Imported two = Import(second, webMap.Get(), folder, "second.msd");
  ASSERT_TRUE(two.map);
  // Any message of the second import is a failure, and each is reported with its text.
  for (const auto& message : second->Messages()) ADD_FAILURE() << BString(message.text).ToUtf8();
  EXPECT_TRUE(Equal(Member(one.map.get(), &ICIMMap::get_TimeSliderSettings).get(),
                    Member(two.map.get(), &ICIMMap::get_TimeSliderSettings).get()));
  EXPECT_TRUE(Equal(Member(one.map.get(), &ICIMMap::get_MapTime).get(), Member(two.map.get(), &ICIMMap::get_MapTime).get()));
  // These name layers by URI, new in every import: compared with the URIs numbered.
  EXPECT_EQ(StableJSON(Member(one.map.get(), &ICIMMap::get_RangeSliderSettings).get()),
            StableJSON(Member(two.map.get(), &ICIMMap::get_RangeSliderSettings).get()));
  EXPECT_EQ(StableJSON(Member(one.map.get(), &ICIMMap::get_SearchSettings).get()),
            StableJSON(Member(two.map.get(), &ICIMMap::get_SearchSettings).get()));
  // The filter is compared by itself, because the properties around it name layers by URIs that
  // change with the import.
  ComPtr<ICIMFloorFilter> filterOne, filterTwo;
  Member(one.map.get(), &ICIMMap::get_FloorAwareMapProperties)->get_FloorFilter(filterOne.GetAddressOf());
  Member(two.map.get(), &ICIMMap::get_FloorAwareMapProperties)->get_FloorFilter(filterTwo.GetAddressOf());
  EXPECT_TRUE(Equal(filterOne.get(), filterTwo.get()));

  ComPtr<IArrayOfCIMBookmark> marksOne = Member(one.map.get(), &ICIMMap::get_Bookmarks);
  ComPtr<IArrayOfCIMBookmark> marksTwo = Member(two.map.get(), &ICIMMap::get_Bookmarks);
  ASSERT_TRUE(marksOne && marksTwo);
  ComPtr<ICIMBookmark> a, b;
  // A bookmark list that came back empty stops the test here, before the name and the place are
  // read.
  ASSERT_EQ(marksTwo->get_Item(0, b.GetAddressOf()), S_OK);
  marksOne->get_Item(0, a.GetAddressOf());
  BString nameA, nameB, placeA, placeB;
  a->get_Name(nameA.Out());
  b->get_Name(nameB.Out());
  a->get_Location(placeA.Out());
  b->get_Location(placeB.Out());
  EXPECT_EQ(nameB, nameA.c_str());
  EXPECT_EQ(placeB, placeA.c_str());
  ComPtr<IStream> image;
  // The image is looked up through the second project, so it has to have travelled inside the
  // written web map and been stored again by the import.
  ASSERT_EQ(CIMGetBookmarkThumbnail(b.get(), two.project.get(), image.GetAddressOf()), S_OK);
  std::string bytes;
  ASSERT_EQ(CIMReadStreamBytes(image.get(), 1u << 22, &bytes), S_OK);
  EXPECT_EQ(CIMThumbnailImageKind(bytes), "jpg");
  // The size is taken from the decoded picture, not from a property beside it.
  EXPECT_EQ(webmaptest::DecodedImageSize(bytes), (std::pair<int, int>{128, 128}));
}

}  // namespace
