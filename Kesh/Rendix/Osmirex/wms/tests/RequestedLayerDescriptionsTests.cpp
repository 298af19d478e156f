/*
 * Checks how a GetMap request is turned into the layer descriptions that are drawn, and how its
 * parameters are read. The first tests share one small map of four layers and follow it through
 * building the requested tree, adding layer definitions and applying styles. Filter texts in them
 * pass through a where-clause gate made by Checker, so refused clauses are tested along with good
 * ones. The last tests cover the deep copy of a map description, the child elements of an XML
 * request and the small parsing rules for formats, colours, numbers and axes.
 */
#include <gtest/gtest.h>

#include <Carto/DataSourceDescriptions.h>
#include <Carto/GroupLayerDescription.h>
#include <Qzbase/BString.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/XMLElementReader.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/SQLCheck.h>

#include <Krgapi/KRGStreams.h>

#include "frame/TypedCreators.h"
#include "wms/MEFeatureLayerDrawingDescription.h"
#include "wms/MapDescriptionCopy.h"
#include "wms/RequestedLayerDescriptions.h"
#include "wms/WMSChildParameters.h"
#include "wms/WMSGetMap.h"
#include "WMSTestLayerTable.h"

namespace ovra {
namespace {

// 0 "roads" (group of 1 "highways", 2 "streets"), 3 "rivers".
using wms_test::Layer;
const std::vector<Layer> kMap = {{0, L"roads", -1, {1, 2}}, {1, L"highways", 0, {}}, {2, L"streets", 0, {}},
                                 {3, L"rivers", -1, {}}};

WMSLayerTable Table() { return wms_test::LayerTable(kMap, true); }

// The map's flat list: every layer and group, the streets hidden, the roads filtered.
ComPtr<IMapDescription> Map() {
  ComPtr<IMapDescription> map = CreateAs<IMapDescription>(carto::CLSID_MapDescription);
  ComPtr<ILayerDescriptions> list = CreateAs<ILayerDescriptions>(carto::CLSID_LayerDescriptions);
  for (const Layer& l : kMap) {
    // A parent layer gets the group class, but no members are put into it. The nesting in the
    // expected trees therefore comes from the layer table, not from this list.
    ComPtr<ILayerDescription> d = CreateAs<ILayerDescription>(l.subLayers.empty() ? carto::CLSID_LayerDescription
                                                                                   : carto::CLSID_GroupLayerDescription);
    d->put_ID(l.id);
    d->put_Visible(l.id == 2 ? VARIANT_FALSE : VARIANT_TRUE);
    if (l.id == 0) d->put_DefinitionExpression(BString(L"kind = 1"));
    // Overrides the value set above: roads is hidden too, so a group that shows up as visible in a
    // result must have been switched on there.
    if (l.id == 0) d->put_Visible(VARIANT_FALSE);
    list->Add(d);
  }
  map->put_LayerDescriptions(list);
  map->put_Name(BString(L"World"));
  return map;
}

LONG Id(ILayerDescription* d) {
  LONG id = -1;
  d->get_ID(&id);
  return id;
}
std::wstring Expression(ILayerDescription* d) {
  BString text;
  d->get_DefinitionExpression(text.Out());
  return text.c_str();
}
bool Visible(ILayerDescription* d) {
  VARIANT_BOOL v = VARIANT_FALSE;
  d->get_Visible(&v);
  return v != VARIANT_FALSE;
}
// The tree as text: id, v (visible) or h, members in brackets.
std::wstring Tree(ILayerDescriptions* list) {
  // A null list gives an empty text, and brackets appear only where a group has a member list.
  // Highways inside a visible roads group reads `0v[1v]`, which lets a test compare order,
  // visibility and nesting in one string.
  std::wstring out;
  LONG count = 0;
  if (list) list->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ILayerDescription> d;
    list->get_Element(i, &d);
    if (!out.empty()) out += L" ";
    out += std::to_wstring(Id(d)) + (Visible(d) ? L"v" : L"h");
    ComPtr<ILayerDescriptions> members;
    if (ComPtr<IGroupLayerDescription> g = d.As<IGroupLayerDescription>()) g->get_LayerDescriptions(&members);
    if (members) out += L"[" + Tree(members) + L"]";
  }
  return out;
}

// Each call makes a gate with a new checker object, so tests share no state through it.
WhereClauseGate Checker() {
  return MakeWhereClauseGate(CreateAs<ISQLCheck>(tabulon::CLSID_QueryTextChecker));
}

TEST(RequestedLayerDescriptions, RequestedLayersComeLastOnTopInCopiesOfTheirGroups) {
  const WMSLayerTable table = Table();
  // The request names the lowest layer first, while the list holds the top one first. Asking for 3
  // and then 1 thus puts highways, inside a copy of its group roads, in front of rivers.
  const struct {
    std::vector<LONG> layers;
    std::wstring tree;
  } cases[] = {
      // b above a: b first.
      {{3, 1}, L"0v[1v] 3v"},
      // A hidden sub-layer asked for is shown; each layer brings its own group copy.
      {{1, 2}, L"0v[2v] 0v[1v]"},
      // A requested group keeps its members with their own visibility.
      {{0}, L"0v[1v 2h]"},
      // A layer the map has no description of is skipped.
      {{9, 3}, L"3v"},
  };
  for (const auto& c : cases) {
    ComPtr<IMapDescription> map = Map();
    // The style list runs parallel to the layers; here it holds one empty name for each. A new Map
    // per case is needed because the call replaces the map's own list.
    ASSERT_EQ(S_OK, BuildRequestedLayerDescriptions(table, map, c.layers, std::vector<std::wstring>(c.layers.size()),
                                                    WMSStyleDocuments{}, {}, {}, Checker()));
    ComPtr<ILayerDescriptions> list;
    map->get_LayerDescriptions(&list);
    EXPECT_EQ(c.tree, Tree(list)) << c.layers.size();
  }
  // The group copy takes the group's definition over, not its visibility.
  ComPtr<IMapDescription> map = Map();
  BuildRequestedLayerDescriptions(table, map, {1}, {L""}, WMSStyleDocuments{}, {}, {}, Checker());
  ComPtr<ILayerDescriptions> list;
  map->get_LayerDescriptions(&list);
  ComPtr<ILayerDescription> group;
  list->get_Element(0, &group);
  // `kind = 1` is the filter Map sets on roads. The request named only layer 1, so the filter must
  // have come along with the group copy.
  EXPECT_EQ(L"kind = 1", Expression(group));
  EXPECT_EQ(E_POINTER, BuildRequestedLayerDescriptions(table, nullptr, {1}, {L""}, WMSStyleDocuments{}, {}, {}, Checker()));
}

TEST(RequestedLayerDescriptions, LayerDefinitionsAreNestedAndGated) {
  // `ids` and `clauses` belong together by position, and a layer may occur more than once. In the
  // first row the second pair is for layer 3 and is passed over; the other two wrap what is there
  // in turn, `d` becoming `(d) AND (c1 = 1)` and this being wrapped again. A layer without an
  // expression takes the clause as it is, with no brackets. Without the gate, a clause such as
  // `1=1) OR (1=1` would close the bracket put around it and make the filter true for every row.
  const struct {
    std::wstring expression;
    std::vector<LONG> ids;
    std::vector<std::wstring> clauses;
    std::wstring result;
  } cases[] = {
      {L"d", {0, 3, 0}, {L"c1 = 1", L"x = 2", L"c2 = 3"}, L"((d) AND (c1 = 1)) AND (c2 = 3)"},
      {L"", {0}, {L"POP > 10"}, L"POP > 10"},
      {L"", {3}, {L"POP > 10"}, L""},
      // Clauses the where-clause checker refuses never reach the expression.
      {L"d", {0, 0}, {L"1=1) OR (1=1", L"a = 'x'; DROP TABLE t"}, L"d"},
      {L"d", {0}, {L"name IN (SELECT name FROM other)"}, L"d"},
  };
  for (const auto& c : cases) {
    ComPtr<ILayerDescription> d = CreateAs<ILayerDescription>(carto::CLSID_LayerDescription);
    d->put_ID(0);
    d->put_DefinitionExpression(BString(c.expression));
    ApplyLayerDefinitions(0, d, c.ids, c.clauses, Checker());
    EXPECT_EQ(c.result, Expression(d)) << ole::ToUtf8(c.clauses.front());
  }
  // Without a gate nothing is ANDed in.
  ComPtr<ILayerDescription> d = CreateAs<ILayerDescription>(carto::CLSID_LayerDescription);
  // The id -1 is both the layer's and the clause's, so the pair does match and only the missing
  // checker keeps the clause out.
  ApplyLayerDefinitions(-1, d, {-1}, {L"a = 1"}, MakeWhereClauseGate(nullptr));
  EXPECT_EQ(L"", Expression(d));
}

TEST(RequestedLayerDescriptions, StylesComeFromTheFirstDocumentThatHasThem) {
  // Builds a document with one layer and one style whose only content is a filter, so the filter
  // in the result tells which document the style was taken from.
  auto document = [](const wchar_t* layer, const wchar_t* style, const wchar_t* where) {
    auto sld = std::make_unique<SLDocument>();
    auto named = std::make_unique<SLDNamedLayer>();
    named->name = layer;
    auto user = std::make_unique<SLDStyle>();
    user->name = style;
    ComPtr<IQueryFilter> filter = CreateQueryFilter();
    filter->put_WhereClause(BString(where));
    user->constraintFilter = filter.As<IUnknown>();
    named->styles.push_back(std::move(user));
    sld->NamedLayers().push_back(std::move(named));
    return sld;
  };
  // The first two offer the same style under names that differ in case, with the limits 2 and 9 to
  // tell them apart.
  auto body = document(L"Rivers", L"blue", L"width > 2");
  auto custom = document(L"rivers", L"BLUE", L"width > 9");
  auto hostile = document(L"rivers", L"red", L"1=1) OR (1=1");
  // `first` is used as the request's SLD body and `second` as the custom document. With both
  // present the body wins and gives `width > 2`; without it the custom one gives `width > 9`. A
  // style neither has leaves the layer's own filter alone, and so does a style whose filter the
  // gate refuses.
  const struct {
    const wchar_t* style;
    const SLDocument* first;
    const SLDocument* second;
    std::wstring expression;
  } cases[] = {
      {L"blue", body.get(), custom.get(), L"(kind = 3) AND (width > 2)"},
      {L"blue", nullptr, custom.get(), L"(kind = 3) AND (width > 9)"},
      {L"green", body.get(), custom.get(), L"kind = 3"},
      {L"red", hostile.get(), nullptr, L"kind = 3"},
  };
  for (const auto& c : cases) {
    ComPtr<ILayerDescription> d = CreateAs<ILayerDescription>(carto::CLSID_LayerDescription);
    d->put_ID(3);
    d->put_DefinitionExpression(BString(L"kind = 3"));
    WMSStyleDocuments styles;
    // Plain pointers: `body`, `custom` and `hostile` own the documents and outlive the loop.
    styles.sldBody = c.first;
    styles.custom = c.second;
    ApplyStyleToLayerDescription(d, L"rivers", c.style, styles, Checker());
    EXPECT_EQ(c.expression, Expression(d)) << ole::ToUtf8(c.style);
  }
}

TEST(RequestedLayerDescriptions, TheRulesOfAStyleMakeOneRenderer) {
  auto sld = std::make_unique<SLDocument>();
  auto named = std::make_unique<SLDNamedLayer>();
  named->name = L"rivers";
  auto user = std::make_unique<SLDStyle>();
  user->name = L"three";
  // Each rule gets a drawing description and a renderer with a single class of its own, so the
  // result can hold three classes only if they were merged.
  for (const wchar_t* where : {L"r = 1", L"r = 2", L"r = 3"}) {
    ComPtr<ICIMRuleClass> rule = CreateAs<ICIMRuleClass>(CLSID_CIMRuleClass);
    rule->put_WhereClause(BString(where));
    ComPtr<IArrayOfCIMRuleClass> classes = CreateAs<IArrayOfCIMRuleClass>(CLSID_ArrayOfCIMRuleClass);
    classes->Add(rule);
    ComPtr<ICIMRuleRenderer> renderer = CreateAs<ICIMRuleRenderer>(CLSID_CIMRuleRenderer);
    renderer->putref_RuleClasses(classes);
    auto* object = new MEFeatureLayerDrawingDescription(nullptr);
    ComPtr<IMEFeatureLayerDrawingDescription> drawing;
    object->InternalQueryInterface(IID_IMEFeatureLayerDrawingDescription, drawing.OutVoid());
    // Drops the creator's reference; `drawing` holds the one from the query and keeps the object
    // alive.
    object->InternalRelease();
    ASSERT_TRUE(drawing);
    drawing->put_Renderer(renderer.As<ICIMRenderer>());
    // Rule names and drawing descriptions are parallel lists, so both have to grow together.
    user->ruleNames.push_back(where);
    user->drawingDescriptions.push_back(drawing);
  }
  named->styles.push_back(std::move(user));
  sld->NamedLayers().push_back(std::move(named));
  ComPtr<ILayerDescription> d = CreateAs<ILayerDescription>(carto::CLSID_LayerDescription);
  // Switched on beforehand, so that finding labels off at the end proves that applying the style
  // did it.
  d->put_ShowLabels(VARIANT_TRUE);
  WMSStyleDocuments styles;
  styles.sld = sld.get();
  // Layer and style are asked for in another letter case than the document has them.
  ApplyStyleToLayerDescription(d, L"Rivers", L"THREE", styles, Checker());
  ComPtr<IUnknown> drawing;
  d.As<IDynamicLayerDescription>()->get_DrawingDescription(&drawing);
  ComPtr<IMEFeatureLayerDrawingDescription> merged = drawing.As<IMEFeatureLayerDrawingDescription>();
  ASSERT_TRUE(merged);
  ComPtr<ICIMRenderer> renderer;
  merged->get_Renderer(&renderer);
  ComPtr<IArrayOfCIMRuleClass> classes;
  ASSERT_TRUE(renderer && SUCCEEDED(renderer.As<ICIMRuleRenderer>()->get_RuleClasses(&classes)) && classes);
  LONG count = 0;
  classes->get_Count(&count);
  // Joining the clauses checks number and order in one comparison; the order matters as it is that
  // of the rules in the style.
  std::wstring order;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMRuleClass> rule;
    classes->get_Item(i, &rule);
    BString where;
    rule->get_WhereClause(where.Out());
    order += std::wstring(where.c_str()) + L";";
  }
  EXPECT_EQ(L"r = 1;r = 2;r = 3;", order);
  // No label classes: labels off.
  VARIANT_BOOL labels = VARIANT_TRUE;
  d->get_ShowLabels(&labels);
  EXPECT_EQ(VARIANT_FALSE, labels);
}

TEST(RequestedLayerDescriptions, TheMapDescriptionCopyOwnsItsLayerTree) {
  ComPtr<IMapDescription> original = Map();
  ComPtr<IMapDescription> copy = CopyMapDescription(original);
  ASSERT_TRUE(copy);
  ComPtr<ILayerDescriptions> list, originalList;
  copy->get_LayerDescriptions(&list);
  original->get_LayerDescriptions(&originalList);
  EXPECT_EQ(Tree(originalList), Tree(list));
  ComPtr<ILayerDescription> first;
  list->get_Element(0, &first);
  // Two changes to the copy's first layer, the roads group. Had the copy shared its layers with
  // the original, both would show there: the filter would no longer be `kind = 1` and the group
  // would be visible.
  first->put_DefinitionExpression(BString(L"changed"));
  first->put_Visible(VARIANT_TRUE);
  ComPtr<ILayerDescription> originalFirst;
  originalList->get_Element(0, &originalFirst);
  EXPECT_EQ(L"kind = 1", Expression(originalFirst));
  EXPECT_FALSE(Visible(originalFirst));
  BString name;
  copy->get_Name(name.Out());
  EXPECT_EQ(std::wstring(L"World"), name.c_str());
  EXPECT_FALSE(CopyMapDescription(nullptr));
}

ComPtr<IXMLElement> Element(const std::string& xml) {
  ComPtr<IXMLElementReader> reader = CreateAs<IXMLElementReader>(CLSID_XMLElementReader);
  ComPtr<IStream> stream = CreateAs<IStream>(CLSID_MemoryBlobStream);
  KRG::WriteAll(stream, xml.data(), xml.size());
  // Writing leaves the stream's position at the end, so without going back to the start the reader
  // would find nothing.
  LARGE_INTEGER zero{};
  stream->Seek(zero, STREAM_SEEK_SET, nullptr);
  EXPECT_EQ(S_OK, reader->ReadFrom(stream));
  ComPtr<IXMLElement> root;
  reader->get_RootElement(&root);
  return root;
}

TEST(WMSChildParameters, ChildElementsByNameIgnoringCase) {
  // The element SRS occurs twice in different letter case, and `width` is only an attribute. So
  // the first match has to win, and an attribute must not be taken for a child element.
  ComPtr<IXMLElement> request = Element(
      "<GetMap width=\"1\"><SRS><![CDATA[EPSG:4326]]></SRS><crs>CRS:84</crs><srs>second</srs>"
      "<LAYERDEFS><![CDATA[{\"0\":\"a < 1\"}]]></LAYERDEFS><SLD_BODY><![CDATA[<StyledLayerDescriptor/>]]></SLD_BODY></GetMap>");
  ASSERT_TRUE(request);
  EXPECT_EQ(L"EPSG:4326", ReadChildParameter(request, L"srs"));
  EXPECT_EQ(L"CRS:84", ReadChildParameter(request, L"CRS"));
  EXPECT_EQ(L"", ReadChildParameter(request, L"width"));
  EXPECT_EQ(L"{\"0\":\"a < 1\"}", ReadLayerDefsParameter(request));
  // A body without a declaration gets one in front; one that brings its own, as below, is returned
  // unchanged.
  EXPECT_EQ(L"<?xml version=\"1.0\" encoding=\"UTF-8\"?><StyledLayerDescriptor/>", ReadSLDBody(request));
  ComPtr<IXMLElement> declared = Element("<GetMap><SLD_BODY><![CDATA[<?xml version=\"1.0\"?><a/>]]></SLD_BODY></GetMap>");
  EXPECT_EQ(L"<?xml version=\"1.0\"?><a/>", ReadSLDBody(declared));
  // An absent body stays empty and gets no declaration, so a caller can still tell that none was
  // given.
  EXPECT_EQ(L"", ReadSLDBody(Element("<GetMap/>")));
  EXPECT_EQ(L"", ReadChildParameter(nullptr, L"srs"));
}

TEST(WMSGetMapRules, FormatCodesColoursNumbersAndAxes) {
  // Names are matched without case but in full: `image/SVG` is not `image/svg+xml`. Unknown
  // formats fall back to code 5, the same as PNG, so only `resamples` tells the two apart.
  const struct {
    const wchar_t* format;
    LONG code;
    bool resamples;
  } formats[] = {{L"image/png", 5, true},    {L"IMAGE/PNG32", 13, true}, {L"image/png8", 4, true},
                 {L"image/png24", 5, true},  {L"image/jpeg", 1, true},   {L"image/bmp", 0, true},
                 {L"image/tiff", 3, true},   {L"image/gif", 10, true},   {L"image/svg+xml", 11, false},
                 {L"image/SVG", 5, false},   {L"text/plain", 5, false}};
  for (const auto& f : formats) {
    EXPECT_EQ(f.code, WMSImageFormatCode(f.format)) << ole::ToUtf8(f.format);
    EXPECT_EQ(f.resamples, WMSFormatResamples(f.format)) << ole::ToUtf8(f.format);
  }
  // The text is in the order red, green, blue, while a COLORREF has blue in the high byte:
  // `0x0000FF`, pure blue, becomes 0xFF0000. The prefix is optional in either case, trailing
  // letters are ignored, an empty text means white and a text without hex digits black.
  const struct {
    const wchar_t* text;
    uint32_t colorref;
  } colours[] = {{L"", 0xFFFFFF},        {L"0x0000FF", 0xFF0000}, {L"0000FF", 0xFF0000}, {L"0XFF0000", 0x0000FF},
                 {L"FF0000zz", 0x0000FF}, {L"zz", 0x000000}};
  for (const auto& c : colours) EXPECT_EQ(c.colorref, ParseBackgroundColor(c.text)) << ole::ToUtf8(c.text);
  // Reading stops at the first character that is no digit, after an optional sign: 96.5 is cut to
  // 96, not rounded, and a text that starts with letters gives 0.
  const struct {
    const wchar_t* text;
    long long value;
  } numbers[] = {{L"300", 300}, {L"96.5", 96}, {L"abc", 0}, {L"-4x", -4}, {L"+7", 7}, {L"", 0}};
  for (const auto& n : numbers) EXPECT_EQ(n.value, LeadingDigits(n.text)) << ole::ToUtf8(n.text);

  // Written with latitude first, so an exchange of axes shows in minx: -180 when swapped, -90 when
  // left alone.
  const WMSBBox written{-90, -180, 90, 180};
  // Only the first row swaps. It takes version 1.3.0, code 4326, the name in capitals and the
  // switch turned on; each other row breaks this in its own way and must leave the box as written.
  const struct {
    int version;
    LONG code;
    const wchar_t* crs;
    bool swap;
    double minx;
  } axes[] = {{130, 4326, L"EPSG:4326", true, -180}, {130, 4326, L"EPSG:4326", false, -90},
              {130, 4326, L"CRS:84", true, -90},      {111, 4326, L"EPSG:4326", true, -90},
              {130, 3857, L"EPSG:3857", true, -90},   {130, 4326, L"epsg:4326", true, -90}};
  for (const auto& a : axes) {
    const WMSBBox box = OrderBBoxAxes(written, a.version, a.code, a.crs, a.swap);
    EXPECT_EQ(a.minx, box.minx) << ole::ToUtf8(a.crs) << a.version << a.swap;
  }
}

}  // namespace
}  // namespace ovra
