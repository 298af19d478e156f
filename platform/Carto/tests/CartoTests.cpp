/*
 * Creates the Carto classes by class id and checks them through their COM interfaces. Most tests
 * set values, read them back and compare, or ask one object for several interfaces and check that
 * they share state. Output variables are often preset to something other than the expected value,
 * so a getter that writes nothing is noticed. The tests share no objects, so they can run in any
 * order.
 */
#include <cmath>
#include <cstdint>
#include <functional>

#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IClone.h>

#include "Carto/ClassicRenderers.h"
#include "Carto/ClassicSymbols.h"
#include "Carto/DataSourceDescriptions.h"
#include "Carto/GroupLayerDescription.h"
#include "Carto/RequestDescriptions.h"
#include "Carto/ServiceDescription.h"

namespace {

// EXPECT is used because gtest's ASSERT macros need a function returning void. A failed creation
// is recorded and a null pointer may come back, so tests assert the pointer where they go on to
// use it.
template <class I>
ComPtr<I> Make(REFCLSID clsid) {
  ComPtr<I> p;
  EXPECT_EQ(S_OK, QzCreateInstance(clsid, nullptr, CLSCTX_ALL, ole::iid_of<I>(), p.OutVoid()));
  return p;
}

// Covers text, number, flag and object properties on one holder, then the relation between layer
// info and table info.
TEST(CartoHolders, ServerInfoKeepsWhatIsSet) {
  auto info = Make<IMapServerInfo>(carto::CLSID_MapServerInfo);
  auto layers = Make<IMapLayerInfos>(carto::CLSID_MapLayerInfos);
  auto layer = Make<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
  ASSERT_TRUE(info && layers && layer);
  BString name(L"World");
  EXPECT_EQ(S_OK, info->put_Name(name));
  EXPECT_EQ(S_OK, info->put_ServiceMinScale(5e7));
  EXPECT_EQ(S_OK, info->put_HasLiveData(5));  // any non-zero value reads back as true
  EXPECT_EQ(S_OK, layers->Add(layer));
  EXPECT_EQ(S_OK, info->put_MapLayerInfos(layers));

  // The getters' result codes are ignored; the presets do the work. Scale 0, flag false and count
  // 0 all differ from what is expected.
  BString back;
  double scale = 0;
  VARIANT_BOOL live = VARIANT_FALSE;
  ComPtr<IMapLayerInfos> readLayers;
  LONG count = 0;
  info->get_Name(&back);
  info->get_ServiceMinScale(&scale);
  info->get_HasLiveData(&live);
  info->get_MapLayerInfos(&readLayers);
  // Asserted rather than expected, because the next line dereferences it.
  ASSERT_TRUE(readLayers);
  readLayers->get_Count(&count);
  EXPECT_STREQ(L"World", back.c_str());
  EXPECT_EQ(5e7, scale);
  EXPECT_EQ(VARIANT_TRUE, live);
  EXPECT_EQ(1, count);

  // A layer info is also a table info, and its parent id starts at -1.
  ComPtr<IMapTableInfo> asTable = layer.As<IMapTableInfo>();
  ASSERT_TRUE(asTable);
  LONG parent = 0;
  layer->get_ParentLayerID(&parent);
  EXPECT_EQ(-1, parent);
  // The relation runs one way: a plain table info does not answer the layer interface.
  EXPECT_FALSE(Make<IMapTableInfo>(carto::CLSID_MapTableInfo).As<IMapLayerInfo>());
}

TEST(CartoHolders, ListsInsertAndRefuseBadIndexes) {
  auto list = Make<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  auto a = Make<ILayerDescription>(carto::CLSID_LayerDescription);
  auto b = Make<ILayerDescription>(carto::CLSID_LayerDescription);
  a->put_ID(1);
  b->put_ID(2);
  list->Add(a);
  // Inserting at 0 moves the existing item up, so the ids are now in the order 2, 1.
  EXPECT_EQ(S_OK, list->Insert(0, b));
  // The list holds two items here, so position 5 lies beyond its end; the refused call must not
  // add anything.
  EXPECT_EQ(E_INVALIDARG, list->Insert(5, b));
  ComPtr<ILayerDescription> first;
  LONG id = 0;
  list->get_Element(0, &first);
  first->get_ID(&id);
  EXPECT_EQ(2, id);
  // Index 2 is one past the last item. `first` still held an item before the call and must be
  // empty after it, so a caller cannot mistake the old item for the answer.
  EXPECT_EQ(E_INVALIDARG, list->get_Element(2, &first));
  EXPECT_FALSE(first);
  // A new layer description is visible without being told so.
  VARIANT_BOOL visible = VARIANT_FALSE;
  a->get_Visible(&visible);
  EXPECT_EQ(VARIANT_TRUE, visible);
}

// Red sits in the low byte and blue in the high byte, so 0x0000FF is red, 0xFF0000 is blue and
// 0x00FFFF, red plus green, is yellow. The grey level 128 is 0x80 in all three channels.
TEST(CartoColors, ModelsGiveTheirRgbValue) {
  struct Case {
    const char* name;
    CLSID clsid;
    // Receives the pointer typed as IUnknown and casts it straight to the model's interface
    // without a query.
    std::function<void(IUnknown*)> set;
    LONG rgb;
  };
  const Case cases[] = {
      {"rgb red", carto::CLSID_RgbColor, [](IUnknown* c) { ComPtr<IRgbColor>(static_cast<IRgbColor*>(c))->put_Red(255); }, 0x0000FF},
      {"grey", carto::CLSID_GrayColor, [](IUnknown* c) { ComPtr<IGrayColor>(static_cast<IGrayColor*>(c))->put_Level(128); }, 0x808080},
      {"hsv green", carto::CLSID_HsvColor,
       [](IUnknown* c) {
         auto* h = static_cast<IHsvColor*>(c);
         // Hue is in degrees and the other two are percentages: 120 at full saturation and value
         // is pure green.
         h->put_Hue(120), h->put_Saturation(100), h->put_Value(100);
       },
       0x00FF00},
      {"hls blue", carto::CLSID_HlsColor,
       [](IUnknown* c) {
         auto* h = static_cast<IHlsColor*>(c);
         // In this model a lightness of 50 gives the pure colour; 100 would be white whatever the
         // hue.
         h->put_Hue(240), h->put_Lightness(50), h->put_Saturation(100);
       },
       0xFF0000},
      {"cmyk yellow", carto::CLSID_CmykColor, [](IUnknown* c) { static_cast<ICmykColor*>(c)->put_Yellow(100); }, 0x00FFFF},
  };
  // Must stay in the same order as `cases`. Each object is created with the interface its setter
  // casts to, and the static_cast is valid only for that pointer.
  const IID models[] = {IID_IRgbColor, IID_IGrayColor, IID_IHsvColor, IID_IHlsColor, IID_ICmykColor};
  for (size_t i = 0; i < std::size(cases); ++i) {
    ComPtr<IUnknown> model;
    ASSERT_EQ(S_OK, QzCreateInstance(cases[i].clsid, nullptr, CLSCTX_ALL, models[i], model.OutVoid())) << cases[i].name;
    cases[i].set(model);
    ComPtr<IColor> color = model.As<IColor>();
    ASSERT_TRUE(color) << cases[i].name;
    // No case expects -1, so an unwritten result fails.
    LONG rgb = -1;
    color->get_RGB(&rgb);
    EXPECT_EQ(cases[i].rgb, rgb) << cases[i].name;
  }
}

// CIELAB reads and sets through each model's own channels.
TEST(CartoColors, CIELABOfEveryModel) {
  // The same colour is set on each model, and the RGB value shows whether it survived the model's
  // own channels.
  for (REFCLSID clsid : {carto::CLSID_RgbColor, carto::CLSID_GrayColor, carto::CLSID_HsvColor, carto::CLSID_HlsColor}) {
    auto color = Make<IColor>(clsid);
    ASSERT_TRUE(color);
    ASSERT_EQ(S_OK, color->SetCIELAB(53.2408, 80.0925, 67.2032));  // sRGB red
    LONG rgb = 0;
    color->get_RGB(&rgb);
    // Grey has a single level and cannot hold the hue, so red becomes 0x4C, or 76, in each
    // channel.
    EXPECT_EQ(clsid == carto::CLSID_GrayColor ? 0x4C4C4C : 0x0000FF, rgb);
  }
  auto color = Make<IColor>(carto::CLSID_RgbColor);
  // Now the other direction: a known RGB value is read as CIELAB. The expected figures have three
  // decimals, hence the tolerance of 0.01.
  color->put_RGB(0xFF0000);  // blue
  double l = 0, a = 0, b = 0;
  ASSERT_EQ(S_OK, color->GetCIELAB(&l, &a, &b));
  EXPECT_NEAR(32.297, l, 0.01);
  EXPECT_NEAR(79.188, a, 0.01);
  EXPECT_NEAR(-107.860, b, 0.01);
  // Not-a-number is refused as a channel value, and one null output is enough to refuse the read.
  EXPECT_EQ(E_INVALIDARG, color->SetCIELAB(std::nan(""), 0, 0));
  EXPECT_EQ(E_POINTER, color->GetCIELAB(nullptr, &a, &b));
}

TEST(CartoColors, CloneIsIndependent) {
  auto color = Make<IRgbColor>(carto::CLSID_RgbColor);
  color->put_RGB(0x112233);
  // Transparency is not part of the RGB value, so it shows that the clone takes over more than the
  // colour channels.
  color->put_Transparency(7);
  ComPtr<IClone> copy;
  ASSERT_EQ(S_OK, color.As<IClone>()->Clone(&copy));
  // The original changes after the copy is made; a clone sharing its state would now read 0.
  color->put_RGB(0);
  ComPtr<IColor> copied = copy.As<IColor>();
  LONG rgb = 0;
  BYTE t = 0;
  copied->get_RGB(&rgb);
  copied->get_Transparency(&t);
  EXPECT_EQ(0x112233, rgb);
  EXPECT_EQ(7, t);
}

// Each class must answer its own interface and the general one that code handling any marker,
// line, fill or renderer would use.
TEST(CartoClassicModel, ClassesAnswerTheirOwnAndCommonInterfaces) {
  struct Case {
    const char* name;
    CLSID clsid;
    IID own, common;
  };
  const Case cases[] = {
      {"simple marker", carto::CLSID_SimpleMarkerSymbol, IID_ISimpleMarkerSymbol, IID_IMarkerSymbol},
      {"picture marker", carto::CLSID_PictureMarkerSymbol, IID_IPictureMarkerSymbol, IID_IMarkerSymbol},
      {"simple line", carto::CLSID_SimpleLineSymbol, IID_ISimpleLineSymbol, IID_ILineSymbol},
      {"picture fill", carto::CLSID_PictureFillSymbol, IID_IPictureFillSymbol, IID_IFillSymbol},
      {"simple renderer", carto::CLSID_SimpleRenderer, IID_ISimpleRenderer, IID_IFeatureRenderer},
      {"unique value renderer", carto::CLSID_UniqueValueRenderer, IID_IUniqueValueRenderer, IID_IFeatureRenderer},
      {"class breaks renderer", carto::CLSID_ClassBreaksRenderer, IID_IClassBreaksRenderer, IID_IFeatureRenderer},
  };
  for (const Case& c : cases) {
    ComPtr<IUnknown> object;
    // Created through its own interface, so a class that lacks it fails here, before the common
    // one is queried.
    ASSERT_EQ(S_OK, QzCreateInstance(c.clsid, nullptr, CLSCTX_ALL, c.own, object.OutVoid())) << c.name;
    ComPtr<IUnknown> common;
    EXPECT_EQ(S_OK, object->QueryInterface(c.common, common.OutVoid())) << c.name;
  }
  // The common interface of a derived symbol is the same object's.
  auto marker = Make<ISimpleMarkerSymbol>(carto::CLSID_SimpleMarkerSymbol);
  // Written through the derived interface and read through the common one; a second, separate size
  // would not give 12.
  marker->put_Size(12.0);
  double size = 0;
  marker.As<IMarkerSymbol>()->get_Size(&size);
  EXPECT_EQ(12.0, size);
}

}  // namespace

namespace {

// The layer description is asked for both as the layer description and as the map table
// description; both reach the same object.
TEST(CartoRequestDescriptions, LayerDescriptionAnswersTheMapTableDescriptionId) {
  ComPtr<ILayerDescription> layer = Make<ILayerDescription>(carto::CLSID_LayerDescription);
  ASSERT_TRUE(layer);
  ComPtr<IUnknown> table;
  ASSERT_EQ(S_OK, layer->QueryInterface(carto::IID_MapTableDescription, table.OutVoid()));
  // Interface pointers of one object may differ, but COM requires a query for IUnknown to return
  // the same pointer each time. Comparing those two is therefore the test of identity.
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(S_OK, layer->QueryInterface(IID_IUnknown, a.OutVoid()));
  ASSERT_EQ(S_OK, table->QueryInterface(IID_IUnknown, b.OutVoid()));
  EXPECT_EQ(a.get(), b.get());
}

}  // namespace

namespace {

// The query result options are made under either class id and answer either interface id
// with the same object, whose values are kept.
TEST(CartoRequestDescriptions, QueryResultOptionsAnswerBothClassAndInterfaceIds) {
  for (const CLSID& clsid : {carto::CLSID_QueryResultOptions, carto::CLSID_QueryResultOptionsAlias}) {
    ComPtr<IQueryResultOptions> options = Make<IQueryResultOptions>(clsid);
    ASSERT_TRUE(options);
    // The alias id is answered with the same interface type, so the pointer can be used as
    // IQueryResultOptions directly.
    ComPtr<IQueryResultOptions> alias;
    ASSERT_EQ(S_OK, options->QueryInterface(carto::IID_QueryResultOptionsAlias, alias.OutVoid()));
    // Set through one pointer and read through the other, which shows that both reach the same
    // value.
    EXPECT_EQ(S_OK, options->put_Format(3));
    LONG format = 0;
    alias->get_Format(&format);
    EXPECT_EQ(3, format);
  }
}

}  // namespace

namespace {

// The map description's dynamic-layer flag is off until set and is kept on the one object.
TEST(CartoRequestDescriptions, MapDescriptionKeepsItsDynamicLayerFlag) {
  ComPtr<IMapDescription> map = Make<IMapDescription>(carto::CLSID_MapDescription);
  ASSERT_TRUE(map);
  ComPtr<IDynamicMapDescription> dynamic;
  ASSERT_EQ(S_OK, map->QueryInterface(ole::iid_of<IDynamicMapDescription>(), dynamic.OutVoid()));
  // Preset to true so that the default of false has to come from the object.
  VARIANT_BOOL flag = VARIANT_TRUE;
  EXPECT_EQ(S_OK, dynamic->get_DynamicLayers(&flag));
  EXPECT_EQ(VARIANT_FALSE, flag);
  EXPECT_EQ(S_OK, dynamic->put_DynamicLayers(VARIANT_TRUE));
  // Asks the map for the interface anew, so the flag must live in the object and not in the
  // pointer used to set it.
  map.As<IDynamicMapDescription>()->get_DynamicLayers(&flag);
  EXPECT_EQ(VARIANT_TRUE, flag);
}

}  // namespace

namespace {

// Integer properties are 32-bit and keep both ends of that range unchanged.
TEST(CartoHolders, IntegersRoundTripAtThe32BitLimits) {
  // On platforms where LONG were 8 bytes the limits below would no longer be the ends of its
  // range.
  static_assert(sizeof(LONG) == 4);
  for (const LONG value : {LONG{INT32_MAX}, LONG{INT32_MIN}}) {
    SCOPED_TRACE(value);
    auto layer = Make<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
    // The table interface belongs to the layer object, so ID and parent ID are both set on one
    // object.
    auto table = layer.As<IMapTableInfo>();
    auto display = Make<IImageDisplay>(carto::CLSID_ImageDisplay);
    auto relate = Make<IRelateInfo>(carto::CLSID_RelateInfo);
    auto color = Make<IRgbColor>(carto::CLSID_RgbColor);
    ASSERT_TRUE(layer && table && display && relate && color);
    EXPECT_EQ(S_OK, layer->put_ParentLayerID(value));
    EXPECT_EQ(S_OK, table->put_ID(value));
    EXPECT_EQ(S_OK, display->put_Width(value));
    EXPECT_EQ(S_OK, display->put_Height(value));
    EXPECT_EQ(S_OK, relate->put_RelationshipTableID(value));
    // The channel property keeps even these values as given; it does not clamp to 0 to 255.
    EXPECT_EQ(S_OK, color->put_Red(value));

    // Zero is neither limit, so an unwritten output fails.
    LONG parent = 0, id = 0, width = 0, height = 0, relationshipTable = 0, red = 0;
    layer->get_ParentLayerID(&parent);
    table->get_ID(&id);
    display->get_Width(&width);
    display->get_Height(&height);
    relate->get_RelationshipTableID(&relationshipTable);
    color->get_Red(&red);
    EXPECT_EQ(value, parent);
    EXPECT_EQ(value, id);
    EXPECT_EQ(value, width);
    EXPECT_EQ(value, height);
    EXPECT_EQ(value, relationshipTable);
    EXPECT_EQ(value, red);
  }
  EXPECT_EQ(E_POINTER, Make<IImageType>(carto::CLSID_ImageType)->get_Format(nullptr));
}

// A group must be usable wherever a layer description is expected, with the same defaults, and
// offers its members through an additional interface.
TEST(CartoRequestDescriptions, GroupLayerDescriptionIsALayerDescriptionWithMembers) {
  auto group = Make<ILayerDescription>(carto::CLSID_GroupLayerDescription);
  ASSERT_TRUE(group);
  // Presets opposite to the defaults: a new group has id -1 and is visible.
  LONG id = 0;
  VARIANT_BOOL visible = VARIANT_FALSE;
  group->get_ID(&id);
  group->get_Visible(&visible);
  EXPECT_EQ(-1, id);
  EXPECT_EQ(VARIANT_TRUE, visible);
  ComPtr<IUnknown> asTable;
  EXPECT_EQ(S_OK, group->QueryInterface(carto::IID_MapTableDescription, asTable.OutVoid()));
  EXPECT_TRUE(group.As<ILayerResultOptions>() && group.As<IDynamicLayerDescription>());
  ComPtr<IGroupLayerDescription> members = group.As<IGroupLayerDescription>();
  ASSERT_TRUE(members);
  ComPtr<ILayerDescriptions> list;
  members->get_LayerDescriptions(&list);
  // Until a list is put, the group has none; it does not offer an empty one.
  EXPECT_FALSE(list);
  list = Make<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  list->Add(Make<ILayerDescription>(carto::CLSID_LayerDescription));
  members->put_LayerDescriptions(list);
  ComPtr<ILayerDescriptions> back;
  members->get_LayerDescriptions(&back);
  // The same pointer comes back, so the group refers to the caller's list instead of copying it.
  EXPECT_EQ(list.get(), back.get());
  // A plain layer description has no members.
  EXPECT_FALSE(Make<ILayerDescription>(carto::CLSID_LayerDescription).As<IGroupLayerDescription>());
}

}  // namespace
