/*
 * Checks how a layer table gives map layers their WMS names and numbers, and how entries are found
 * again by id, number or name. Small layer lists are turned into map layer information, built into
 * a table and then queried. The naming flag decides whether an entry's name comes from the map or
 * is its number, which changes what a lookup by name accepts.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ValueArrays.h>

#include "frame/TypedCreators.h"
#include "wms/WMSLayerTable.h"

namespace ovra {
namespace {

// The defaults describe a plain feature layer at the top level, so a case spells out just what
// differs.
struct Layer {
  LONG id;
  const wchar_t* name;
  LONG parent = -1;
  std::vector<LONG> subLayers = {};
  const wchar_t* type = L"Feature Layer";
};

ComPtr<IMapLayerInfos> Infos(const std::vector<Layer>& layers) {
  ComPtr<IMapLayerInfos> list = CreateAs<IMapLayerInfos>(carto::CLSID_MapLayerInfos);
  for (const Layer& l : layers) {
    ComPtr<IMapLayerInfo> info = CreateAs<IMapLayerInfo>(carto::CLSID_MapLayerInfo);
    // The id and name are set through the table interface of the same object, the type and the
    // tree links through the layer interface.
    ComPtr<IMapTableInfo> table = info.As<IMapTableInfo>();
    table->put_ID(l.id);
    table->put_Name(BString(l.name));
    info->put_Type(BString(l.type));
    info->put_ParentLayerID(l.parent);
    ComPtr<ILongArray> subs = CreateAs<ILongArray>(CLSID_LongArray);
    for (LONG s : l.subLayers) subs->Add(s);
    info->put_SubLayerIDs(subs.As<IUnknown>());
    list->Add(info);
  }
  return list;
}

WMSLayerTable Build(const std::vector<Layer>& layers, bool inherit) {
  WMSLayerTable table;
  // A fatal assertion cannot be used in a function that returns a value, so a failed build is
  // recorded and the table still goes back to the test.
  EXPECT_TRUE(BuildWMSLayerTable(table, Infos(layers), inherit));
  return table;
}

TEST(WMSLayerTable, SuffixIsTheLowBitsOfTheTextsHash) {
  EXPECT_EQ(L"8797", WMSLayerNameSuffix(L"abc"));
  EXPECT_EQ(L"abc", EscapeWMSLayerName(L"abc"));
  EXPECT_EQ(L"1abc", EscapeWMSLayerName(L"1abc"));
  // The suffix is hashed from the name before escaping, which helps to keep apart names that
  // escape to the same text. A leading digit is replaced only when something else in the name
  // needs escaping, as the 1 in the next line.
  EXPECT_EQ(L"a_bc" + WMSLayerNameSuffix(L"a&bc"), EscapeWMSLayerName(L"a&bc"));
  EXPECT_EQ(L"__abc" + WMSLayerNameSuffix(L"1 abc"), EscapeWMSLayerName(L"1 abc"));
  // Every unsafe character goes.
  const std::wstring escaped = EscapeWMSLayerName(L"x?&=+`#%^{}[]<>,|\\\" y");
  EXPECT_EQ(std::wstring::npos, escaped.find_first_of(L"?&=+`#%^{}[]<>,|\\\" "));
}

// The first name stays as it is and ABC collides with it by case. The third takes abc plus its
// suffix, 8797, which is the fourth layer's own name, so the fourth has to change too.
TEST(WMSLayerTable, NamesStayUniqueWhateverTheirCase) {
  const WMSLayerTable table = Build({{0, L"abc"}, {1, L"ABC"}, {2, L"abc"}, {3, L"abc8797"}}, true);
  ASSERT_EQ(4u, table.entries.size());
  EXPECT_TRUE(table.duplicatesFound);
  std::vector<std::wstring> names;
  for (const auto& e : table.entries) names.push_back(e.name);
  EXPECT_EQ(L"abc", names[0]);
  EXPECT_EQ(L"ABC" + WMSLayerNameSuffix(L"ABC"), names[1]);
  EXPECT_EQ(L"abc8797", names[2]);
  // The fourth was taken twice: each entry's name differs from every other.
  for (size_t i = 0; i < names.size(); ++i)
    for (size_t j = i + 1; j < names.size(); ++j) EXPECT_NE(names[i], names[j]) << i << " " << j;
  EXPECT_FALSE(Build({{0, L"a"}, {1, L"b"}}, true).duplicatesFound);
}

// Children are numbered before their parent, counting down from the number of layers less one, so
// the last top-level layer gets 0.
TEST(WMSLayerTable, NumbersRunDownInPostOrder) {
  // A (group of B and C), D: B 3, C 2, A 1, D 0.
  const WMSLayerTable table = Build({{10, L"A", -1, {11, 12}}, {11, L"B", 10}, {12, L"C", 10}, {13, L"D"}}, false);
  EXPECT_EQ(3, FindLayerNumberById(table, 11));
  EXPECT_EQ(2, FindLayerNumberById(table, 12));
  EXPECT_EQ(1, FindLayerNumberById(table, 10));
  EXPECT_EQ(0, FindLayerNumberById(table, 13));
  EXPECT_EQ(L"1", GetLayerNameById(table, 10));
  EXPECT_EQ(L"B", GetLayerTitleById(table, 11));
  EXPECT_TRUE(GetLayerInfoById(table, 12));
  EXPECT_FALSE(GetLayerInfoById(table, 99));
  EXPECT_EQ(L"", GetLayerNameById(table, 99));
  // An entry no parent lists gets no number and is found by none.
  const WMSLayerTable orphan = Build({{1, L"lost", 7}, {2, L"top"}}, false);
  EXPECT_EQ(-1, FindLayerNumberById(orphan, 1));
  // Since -1 marks an entry without a number, a search for -1 must not match such an entry.
  EXPECT_EQ(-1, FindLayerIdByNumber(orphan, -1));
}

TEST(WMSLayerTable, LookupsByNameFollowTheNamingScheme) {
  const std::vector<Layer> layers = {{5, L"roads"}, {6, L"rivers"}, {7, L"notes", -1, {}, L"Annotation Layer"}};
  const WMSLayerTable numbers = Build(layers, false);
  EXPECT_EQ(FindLayerIdByNumber(numbers, 2), FindLayerIdByName(numbers, L"2"));
  EXPECT_EQ(FindLayerIdByName(numbers, L"2"), FindLayerIdByName(numbers, L"02"));
  // The three flat layers are numbered 2, 1 and 0, so this finds the annotation layer, not roads.
  EXPECT_EQ(FindLayerIdByNumber(numbers, 0), FindLayerIdByName(numbers, L"roads"));  // no number reads as 0
  EXPECT_EQ(-1, FindLayerIdByName(numbers, L"99999999999999"));
  const WMSLayerTable names = Build(layers, true);
  EXPECT_EQ(6, FindLayerIdByName(names, L"RIVERS"));
  EXPECT_EQ(-1, FindLayerIdByName(names, L"notes"));  // annotation is no WMS layer by name
  EXPECT_EQ(7, FindLayerIdByNumber(names, FindLayerNumberById(names, 7)));
  EXPECT_EQ(L"rivers", GetLayerNameById(names, 6));
  EXPECT_TRUE(Build({}, true).entries.empty());
  WMSLayerTable empty;
  // A null layer list is a success that leaves the table empty.
  EXPECT_TRUE(BuildWMSLayerTable(empty, nullptr, false));
  EXPECT_TRUE(empty.entries.empty());
}

}  // namespace
}  // namespace ovra
