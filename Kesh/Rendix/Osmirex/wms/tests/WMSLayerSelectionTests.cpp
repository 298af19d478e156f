/*
 * Checks how the layer, style and dimension parameters of a map request are read against a layer
 * table. Most tests build that table from one small layer tree, then compare the returned ids and
 * the collected error messages with a list of cases. Ids and styles travel as parallel lists, so a
 * function that drops or expands a layer has to change both. The dimension test needs no table.
 */
#include <gtest/gtest.h>

#include <Qzbase/BString.h>
#include <Qzbase/ValueArrays.h>

#include "frame/TypedCreators.h"
#include "wms/WMSLayerSelection.h"
#include "WMSTestLayerTable.h"

namespace ovra {
namespace {

// A map with a group:  0 "roads" (group of 1 "highways", 2 "streets"), 3 "rivers", and
// 4 "admin" (group of 5 "states", a group of 6 "counties").
using wms_test::Layer;
// The parent ids and the sublayer lists state the same tree twice and must be kept in step by
// hand. Layer 6 sits two groups deep, which lets the cases tell a direct parent from a group
// further up.
const std::vector<Layer> kMap = {{0, L"roads", -1, {1, 2}}, {1, L"highways", 0, {}}, {2, L"streets", 0, {}},
                                 {3, L"rivers", -1, {}},    {4, L"admin", -1, {5}},   {5, L"states", 4, {6}},
                                 {6, L"counties", 5, {}}};

// With true, layers are addressed by their map names; with false, by the numbers the table gives
// them.
WMSLayerTable Table(bool inheritNames) { return wms_test::LayerTable(kMap, inheritNames); }

// Unknown items are reported one by one while the good ones still resolve, and repeated layers
// stay repeated. By number, an item has to be digits throughout and belong to an entry: a sign, a
// blank, a trailing letter or a value too large for the type is refused.
TEST(WMSLayerSelection, ResolveLayerNames) {
  const WMSLayerTable named = Table(true), numbered = Table(false);
  // WMS number of the entry of map layer 3 differs from its id.
  const LONG riversNumber = FindLayerNumberById(numbered, 3);
  // A result of -1 would mean the layer has no number, and the cases built from it below would
  // test nothing useful.
  ASSERT_GE(riversNumber, 0);
  const std::wstring unacceptable = L"Parameter 'layers' contains unacceptable layer names.";
  const struct {
    bool inherit;
    std::wstring layers;
    std::vector<LONG> ids;
    std::vector<std::wstring> messages;
  } cases[] = {
      {true, L"rivers,highways", {3, 1}, {}},
      {true, L"rivers,,highways", {3, 1}, {}},
      {true, L"RIVERS,rivers", {3, 3}, {}},
      {true, L"rivers,lakes", {3}, {unacceptable}},
      {true, L",", {}, {L"Parameter 'layers' can not be empty."}},
      {true, L"", {}, {L"Parameter 'layers' can not be empty."}},
      {false, std::to_wstring(riversNumber), {3}, {}},
      {false, L"+" + std::to_wstring(riversNumber), {}, {unacceptable}},
      {false, std::to_wstring(riversNumber) + L"a", {}, {unacceptable}},
      {false, L" " + std::to_wstring(riversNumber), {}, {unacceptable}},
      {false, L"rivers,99", {}, {unacceptable, unacceptable}},
      {false, L"99999999999999", {}, {unacceptable}},
  };
  for (const auto& c : cases) {
    WMSErrorList errors;
    EXPECT_EQ(c.ids, ResolveLayerNames(c.inherit ? named : numbered, c.layers, errors)) << c.layers;
    EXPECT_EQ(c.messages, errors.messages) << c.layers;
    // An empty list carries the same code as an unknown name; the message alone tells them apart.
    for (const std::wstring& code : errors.codes) EXPECT_EQ(L"LayerNotDefined", code);
  }
}

// allLayers swaps a group for the plain layers below it, through nested groups, so 4 becomes 6;
// these get an empty style, while a plain layer named directly keeps its own. groupLayers drops
// the groups and keeps a sublayer if a group above it is listed too: 6 stays beside 4, although
// its direct parent 5 is absent, but 2 goes without 0.
TEST(WMSLayerSelection, ExpandGroupLayers) {
  const WMSLayerTable table = Table(true);
  const struct {
    const wchar_t* mode;
    std::vector<LONG> ids;
    std::vector<std::wstring> styles;
    std::vector<LONG> expandedIds;
    std::vector<std::wstring> expandedStyles;
  } cases[] = {
      {L"", {0, 3}, {L"s", L"t"}, {0, 3}, {L"s", L"t"}},
      {L"allLayers", {0, 3}, {L"s", L"t"}, {1, 2, 3}, {L"", L"", L"t"}},
      {L"allLayers", {4}, {L"s"}, {6}, {L""}},
      {L"allLayers", {2}, {L"s"}, {2}, {L"s"}},
      {L"groupLayers", {2, 3}, {L"s", L"t"}, {3}, {L"t"}},
      {L"groupLayers", {1, 2}, {L"", L""}, {}, {}},
      {L"groupLayers", {4, 6}, {L"", L""}, {6}, {L""}},
      {L"allLayers", {42, 3}, {L"x", L"t"}, {3}, {L"t"}},  // an id the table lacks
  };
  for (const auto& c : cases) {
    // ExpandGroupLayers edits both lists in place, so it gets copies of the constant case.
    std::vector<LONG> ids = c.ids;
    std::vector<std::wstring> styles = c.styles;
    ExpandGroupLayers(table, c.mode, &ids, &styles);
    EXPECT_EQ(c.expandedIds, ids) << c.mode;
    EXPECT_EQ(c.expandedStyles, styles) << c.mode;
  }
}

// A style counts for the layer it is defined under: wide belongs to highways and is refused for
// rivers. An empty style and DEFAULT need no definition, and an id without an entry is reported
// with an empty layer name.
TEST(WMSLayerSelection, CheckLayerStyles) {
  const WMSLayerTable table = Table(true);
  SLDocument custom, body;
  auto layer = std::make_unique<SLDNamedLayer>();
  layer->name = L"rivers";
  layer->styles.push_back(std::make_unique<SLDStyle>());
  layer->styles.back()->name = L"blue";
  custom.NamedLayers().push_back(std::move(layer));
  // The pointer was emptied by the move into custom, so it can be used again for the layer that
  // goes into body.
  layer = std::make_unique<SLDNamedLayer>();
  layer->name = L"highways";
  layer->styles.push_back(std::make_unique<SLDStyle>());
  layer->styles.back()->name = L"wide";
  body.NamedLayers().push_back(std::move(layer));
  const struct {
    std::vector<LONG> ids;
    std::vector<std::wstring> styles;
    std::vector<std::wstring> messages;
  } cases[] = {
      {{3, 1}, {L"DEFAULT", L""}, {}},
      {{3}, {L"blue"}, {}},  // only the extension's own document defines it
      {{1}, {L"wide"}, {}},
      {{3}, {L"wide"}, {L"Style 'wide' not assigned for layer 'rivers'."}},
      {{42}, {L"red"}, {L"Style 'red' not assigned for layer ''."}},
  };
  for (const auto& c : cases) {
    WMSErrorList errors;
    CheckLayerStyles(table, c.ids, c.styles, &body, nullptr, &custom, errors);
    EXPECT_EQ(c.messages, errors.messages);
    for (const std::wstring& code : errors.codes) EXPECT_EQ(L"StyleNotDefined", code);
  }
}

ComPtr<IMapDescription> Description(const std::vector<std::pair<LONG, bool>>& layers) {
  ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  ComPtr<ILayerDescriptions> list = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  for (const auto& [id, visible] : layers) {
    ComPtr<ILayerDescription> layer = CreateAs<ILayerDescription>(carto::CLSID_LayerDescription);
    layer->put_ID(id);
    layer->put_Visible(visible ? VARIANT_TRUE : VARIANT_FALSE);
    list->Add(layer);
  }
  map->put_LayerDescriptions(list);
  return map;
}

// The default selection is the visible plain layers in the reverse of the map's order. From 0, 1,
// 2, 3, 99 the group 0 and the unknown 99 fall out, which leaves 3, 2, 1. Hiding layer 2 makes
// that same list differ from the default.
TEST(WMSLayerSelection, IsDefaultLayerSelection) {
  const WMSLayerTable table = Table(true);
  // Top of the drawing first, as the map lists its layers; 99 has no table entry.
  const auto all = Description({{0, true}, {1, true}, {2, true}, {3, true}, {99, true}});
  const auto hidden = Description({{0, true}, {1, true}, {2, false}, {3, true}});
  const struct {
    IMapDescription* map;
    std::vector<LONG> ids;
    bool result;
  } cases[] = {
      {all.get(), {3, 2, 1}, true},  {all.get(), {1, 2, 3}, false}, {all.get(), {3, 2}, false},
      {hidden.get(), {3, 2, 1}, false}, {nullptr, {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.result, IsDefaultLayerSelection(table, c.map, c.ids));
}

TEST(WMSLayerSelection, ReadDimensionParameters) {
  WMSDimensionMap dimensions;
  EXPECT_TRUE(ReadDimensionParameters({{L"dim_depth", L"10,20"},
                                       {L"mydim_x", L"1"},
                                       {L"DIM_level", L""},
                                       {L"dim_empty", L",5"},
                                       {L"width", L"5"},
                                       {L"dim_DEPTH", L"30"}},
                                      &dimensions));
  // "dim_" anywhere counts, and the first four characters are cut: mydim_x names m_x.
  ASSERT_EQ(4u, dimensions.size());
  // Names compare without regard to case, so the later dim_DEPTH replaces the values 10 and 20 of
  // dim_depth.
  EXPECT_EQ(WMSDimensionValues{L"30"}, dimensions[L"depth"]);
  EXPECT_EQ(WMSDimensionValues{L""}, dimensions[L"LEVEL"]);
  // A value with nothing before its comma gives no values, unlike an empty value, which gives one
  // empty text. Indexing would also create a missing entry, so this relies on the count checked
  // before it.
  EXPECT_TRUE(dimensions[L"empty"].empty());
  EXPECT_EQ(WMSDimensionValues{L"1"}, dimensions[L"m_x"]);
  WMSDimensionMap none;
  // The result tells whether a dimension was found; dim without its underscore is not one.
  EXPECT_FALSE(ReadDimensionParameters({{L"dim", L"2"}, {L"width", L"5"}}, &none));
  EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace ovra
