// Default label classes: the placement tables of both engines, expressions and their
// conversion, priorities, over the sample document's layers.
#include <gtest/gtest.h>

#include "SampleMapFixture.h"
#include "operations/LabelingDescriptionBuilder.h"

namespace ovra {
namespace {

// Method 0 scans the eight priorities and the last one equal to 1 picks the code. In the first row
// slots 0 and 3 both hold 1, so slot 3 wins and gives 7. Method 1 ignores the priorities and gives
// 6, which is also the answer of method 0 when no priority is 1.
TEST(LabelPlacementTables, StandardPoints) {
  const struct {
    LONG method;
    LONG priorities[8];
    LONG code;
  } cases[] = {
      {0, {1, 2, 3, 1, 0, 0, 0, 0}, 7},  // the last priority equal to 1 decides
      {1, {1, 2, 3, 1, 0, 0, 0, 0}, 6},
      {0, {0, 0, 0, 0, 0, 0, 0, 0}, 6},
      {0, {1, 0, 0, 0, 0, 0, 0, 0}, 1},
      {0, {0, 1, 0, 0, 0, 0, 0, 0}, 0},
      {0, {2, 2, 2, 2, 2, 2, 2, 1}, 5},
      {0, {0, 0, 0, 0, 1, 1, 0, 0}, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, StandardPointPosition(c.method, c.priorities)) << c.code;
}

// With zones on, zeros are skipped and the lowest remaining priority wins: of 3, 2 and 5 the 2 in
// slot 1 wins and gives code 0. Slots run clockwise from above left, so slot 3 is a different
// position than in the standard table. With zones off, the method alone picks the code, and an
// unknown method such as 42 falls back to 6. The result -1 tells the builder to drop the class.
TEST(LabelPlacementTables, CorvanePoints) {
  const struct {
    LONG method;
    bool zones;
    LONG priorities[8];
    LONG code;
  } cases[] = {
      {1, true, {3, 2, 0, 0, 0, 0, 0, 5}, 0},   // the second zone wins
      {1, true, {0, 0, 0, 0, 0, 0, 0, 0}, -1},  // no class
      {3, true, {0, 0, 0, 4, 4, 0, 0, 0}, 8},   // ties: the earlier
      {3, true, {8, 9, 0, 0, 0, 0, 0, 0}, 1},   // none below 8: the first zone
      {2, true, {0, 0, 0, 0, 0, 0, 0, 6}, 7},
      {0, true, {3, 2, 0, 0, 0, 0, 0, 5}, -1},  // method 0 gives no class
      {0, false, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
      {3, false, {}, 2}, {2, false, {}, 0}, {4, false, {}, 8}, {5, false, {}, 5}, {6, false, {}, 3},
      {7, false, {}, 4}, {8, false, {}, 7}, {9, false, {}, 1}, {1, false, {}, 6}, {42, false, {}, 6},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.code, CorvanePointPosition(c.method, c.zones, c.priorities)) << c.method << " " << c.zones;
}

// The rows follow a base plus the position: kinds 1 and 3 start at 1, kinds 2 and 4 at 6, and
// kinds 0, 5, 6 and 7 with secondary 1 at 11. Position 4 gives one less than the base, so {2, 4,
// 0} is 5 and {6, 4, 1} is 10. An unknown position gives the base itself, as 9 does for kind 2.
// Kind 0 without secondary 1 gives 0 whatever the position.
TEST(LabelPlacementTables, CorvaneLines) {
  const LONG cases[][4] = {
      // kind, position, secondary, code
      {2, 4, 0, 5}, {0, 2, 1, 13}, {0, 2, 0, 0}, {1, 1, 0, 2}, {3, 3, 1, 4}, {1, 4, 0, 0}, {3, 0, 0, 1},
      {4, 1, 0, 7}, {2, 2, 0, 8}, {4, 3, 0, 9}, {2, 9, 0, 6}, {5, 1, 1, 12}, {7, 3, 1, 14}, {6, 4, 1, 10},
      {0, 0, 1, 11}, {0, 3, 2, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c[3], CorvaneLinePosition(c[0], c[1], c[2])) << c[0] << c[1] << c[2];
}

// The side gives a base: 1 for above or left, 6 for below or right, 11 for on the line. Anywhere
// along adds nothing. At start adds 1 if the first entry of the side's group is 1, otherwise 2; at
// end adds 3 if that entry is 1, otherwise subtracts 1. So on the line, at end, with {1, 0, 1} is
// 11 + 3 = 14, and with {0, 0, 1} it is 10.
TEST(LabelPlacementTables, StandardLines) {
  // Options: above, below, on the line, left, right, anywhere along, at start, at end.
  const struct {
    bool o[8];
    // Priorities per side: the rows use the first group for above, the second for on the line and
    // the third for right.
    LONG groups[3][3];
    LONG code;
  } cases[] = {
      {{1, 0, 0, 0, 0, 1, 0, 0}, {}, 1},
      {{0, 0, 0, 1, 0, 1, 0, 0}, {}, 1},  // left counts as the side
      {{0, 0, 1, 0, 0, 1, 0, 0}, {}, 11},
      {{0, 1, 0, 0, 0, 1, 0, 0}, {}, 6},
      {{0, 0, 0, 0, 0, 1, 1, 1}, {}, 0},  // no side: nothing
      {{1, 0, 0, 0, 0, 0, 1, 0}, {{1, 2, 3}, {}, {}}, 2},
      {{1, 0, 0, 0, 0, 0, 1, 0}, {{2, 1, 3}, {}, {}}, 3},
      {{1, 0, 0, 0, 0, 0, 1, 0}, {{0, 0, 0}, {}, {}}, 3},
      {{0, 0, 1, 0, 0, 0, 1, 0}, {{}, {1, 0, 0}, {}}, 12},
      {{0, 0, 1, 0, 0, 0, 0, 1}, {{}, {0, 0, 1}, {}}, 10},
      {{0, 0, 1, 0, 0, 0, 0, 1}, {{}, {1, 0, 1}, {}}, 14},
      {{0, 0, 0, 0, 1, 0, 0, 1}, {{}, {}, {3, 0, 2}}, 5},
      {{0, 0, 0, 0, 1, 1, 1, 1}, {{}, {}, {1, 2, 3}}, 9},  // the last option decides
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, StandardLinePosition(c.o, c.groups)) << c.code;
}

// Gives the tests the sample map's layers and their label classes to edit before a build. In the
// sample, layer 0 holds the cities as points, layer 1 is a group and layer 2 holds the countries
// as polygons.
class LabelingDescriptionTest : public SampleMapFixture {
 protected:
  IMELayer* Layer(long id) { return instance_->engine->Layer(id); }
  IMEMap* Map() { return instance_->engine->GetMap(); }
  // Returns the class held by the layer's own definition, not a copy, so whatever a test sets on
  // it is seen by the next build. The layer must be a feature layer with at least one label class.
  ComPtr<ICIMLabelClass> FirstClass(long id) {
    ComPtr<ICIMLayerDefinition> definition;
    Layer(id)->get_LayerDefinition(&definition);
    ComPtr<IArrayOfCIMLabelClass> classes;
    definition.As<ICIMGeoFeatureLayerDefinition>()->get_LabelClasses(&classes);
    ComPtr<ICIMLabelClass> item;
    classes->get_Item(0, &item);
    return item;
  }
  // Needs a non-null description. A wrong count is reported without ending the test, because a
  // fatal assertion cannot be used in a function that returns a value; with no class the result is
  // null.
  ComPtr<ILabelClass> OnlyClass(ILabelingDescription* labeling) {
    ComPtr<ILabelClasses> classes;
    labeling->get_LabelClasses(&classes);
    LONG count = 0;
    if (classes) classes->get_Count(&count);
    EXPECT_EQ(1, count);
    ComPtr<ILabelClass> item;
    if (count > 0) classes->get_Element(0, &item);
    return item;
  }
  // The builder takes the placement engine from the map's general placement properties, so
  // replacing them switches all layers of the map at once. The label classes themselves stay as
  // they are and supply their standard placement properties instead.
  void UseStandardEngine() {
    ComPtr<ICIMMapDefinition> definition;
    Map()->get_MapDefinition(&definition);
    definition->putref_GeneralPlacementProperties(
        CreateAs<ICIMGeneralPlacementProperties>(CLSID_CIMStandardGeneralPlacementProperties).get());
  }
  // Takes ownership of the string and frees it, so the caller must not use the BSTR afterwards.
  // Null becomes an empty string.
  static std::wstring Text(BSTR text) {
    std::wstring out = text ? text : L"";
    SysFreeString(text);
    return out;
  }
  const ServerLogger logger_{L"test"};
};

TEST_F(LabelingDescriptionTest, SampleCountriesGetCorvanePolygonPlacement) {
  ComPtr<ILabelingDescription> labeling;
  ASSERT_EQ(S_OK, BuildDefaultLabelingDescription(Layer(2), Map(), VARIANT_FALSE, logger_, &labeling));
  ASSERT_TRUE(labeling);
  ComPtr<ILabelClass> item = OnlyClass(labeling.get());
  ASSERT_TRUE(item);
  BSTR name = nullptr, expression = nullptr;
  item->get_Name(&name), item->get_Expression(&expression);
  EXPECT_EQ(L"Country names", Text(name));
  EXPECT_EQ(L"$feature.name", Text(expression));  // engine 3 without conversion: kept
  LONG priority = 0;
  item->get_Priority(&priority);
  EXPECT_EQ(2, priority);
  ComPtr<IUnknown> placement;
  item->get_Placement(&placement);
  ComPtr<IPolygonPlacement> polygon = placement.As<IPolygonPlacement>();
  ASSERT_TRUE(polygon);
  VARIANT_BOOL inside = VARIANT_FALSE;
  polygon->get_InsidePolygon(&inside);
  EXPECT_EQ(VARIANT_TRUE, inside);  // outside placement not allowed
  ComPtr<IUnknown> symbol;
  item->get_TextSymbol(&symbol);
  EXPECT_TRUE(symbol.As<ITextSymbol>());

  ComPtr<ICIMCorvaneLabelPlacementProperties> corvane;
  FirstClass(2)->get_CorvaneLabelPlacementProperties(&corvane);
  // The flag is inverted on its way to the placement: allowing labels outside the polygon must
  // turn InsidePolygon off.
  corvane->put_CanPlaceLabelOutsidePolygon(VARIANT_TRUE);
  // Cleared before the second build, so the result of the first cannot be taken for it.
  labeling = nullptr;
  ASSERT_EQ(S_OK, BuildDefaultLabelingDescription(Layer(2), Map(), VARIANT_FALSE, logger_, &labeling));
  item = OnlyClass(labeling.get());
  item->get_Placement(&placement);
  placement.As<IPolygonPlacement>()->get_InsidePolygon(&inside);
  EXPECT_EQ(VARIANT_FALSE, inside);
}

TEST_F(LabelingDescriptionTest, CorvanePointsByZonesAndByMethod) {
  // The sample's cities place around the point (method 0): no class, the labels are dropped.
  ComPtr<ILabelingDescription> labeling;
  // Dropping the only class leaves nothing to return, which is an error with a null description.
  // An invisible class is treated differently and leads to success with an empty list.
  EXPECT_EQ(E_UNEXPECTED, BuildDefaultLabelingDescription(Layer(0), Map(), VARIANT_FALSE, logger_, &labeling));
  EXPECT_FALSE(labeling);

  ComPtr<ICIMCorvaneLabelPlacementProperties> corvane;
  FirstClass(0)->get_CorvaneLabelPlacementProperties(&corvane);
  corvane->put_PointPlacementMethod(1);
  // Turns on the zones, which then decide in place of the method. The priorities below repeat the
  // first row of the CorvanePoints table, so above centre with priority 2 wins and the code is 0.
  corvane->put_EnablePointPlacementPriorities(VARIANT_TRUE);
  ComPtr<ICIMCorvanePointPriorities> zones;
  corvane->get_PointPriorities(&zones);
  const LONG values[8] = {3, 2, 0, 0, 0, 0, 0, 5};  // clockwise from above left
  zones->put_AboveLeft(values[0]), zones->put_AboveCenter(values[1]), zones->put_AboveRight(values[2]);
  zones->put_CenterRight(values[3]), zones->put_BelowRight(values[4]), zones->put_BelowCenter(values[5]);
  zones->put_BelowLeft(values[6]), zones->put_CenterLeft(values[7]);
  ASSERT_EQ(S_OK, BuildDefaultLabelingDescription(Layer(0), Map(), VARIANT_FALSE, logger_, &labeling));
  ComPtr<IUnknown> placement;
  OnlyClass(labeling.get())->get_Placement(&placement);
  LONG code = -1;
  ASSERT_TRUE(placement.As<IPointPlacement>());
  placement.As<IPointPlacement>()->get_PlacementCode(&code);
  EXPECT_EQ(0, code);

  // The zone priorities stay set but are now ignored. They would still give 0, so the 1 expected
  // below can come only from method 9.
  corvane->put_EnablePointPlacementPriorities(VARIANT_FALSE);
  corvane->put_PointPlacementMethod(9);
  labeling = nullptr;
  ASSERT_EQ(S_OK, BuildDefaultLabelingDescription(Layer(0), Map(), VARIANT_FALSE, logger_, &labeling));
  OnlyClass(labeling.get())->get_Placement(&placement);
  placement.As<IPointPlacement>()->get_PlacementCode(&code);
  EXPECT_EQ(1, code);
}

TEST_F(LabelingDescriptionTest, StandardEnginePointsAndGeometryTypes) {
  UseStandardEngine();
  ComPtr<ICIMStandardLabelPlacementProperties> standard;
  FirstClass(0)->get_StandardLabelPlacementProperties(&standard);
  ComPtr<ICIMStandardPointPriorities> zones;
  standard->get_PointPriorities(&zones);
  // Above left and centre left both hold 1. The later one in the builder's order decides, which
  // gives the same code 7 as the first row of the StandardPoints table.
  zones->put_AboveLeft(1), zones->put_AboveCenter(2), zones->put_AboveRight(3), zones->put_CenterLeft(1);
  zones->put_CenterRight(0), zones->put_BelowLeft(0), zones->put_BelowCenter(0), zones->put_BelowRight(0);
  ComPtr<ILabelingDescription> labeling;
  ASSERT_EQ(S_OK, BuildDefaultLabelingDescription(Layer(0), Map(), VARIANT_FALSE, logger_, &labeling));
  ComPtr<IUnknown> placement;
  OnlyClass(labeling.get())->get_Placement(&placement);
  LONG code = -1;
  placement.As<IPointPlacement>()->get_PlacementCode(&code);
  EXPECT_EQ(7, code);

  // Countries under the standard engine: the standard polygon flag, unchanged.
  labeling = nullptr;
  ASSERT_EQ(S_OK, BuildDefaultLabelingDescription(Layer(2), Map(), VARIANT_FALSE, logger_, &labeling));
  OnlyClass(labeling.get())->get_Placement(&placement);
  VARIANT_BOOL inside = VARIANT_FALSE;
  placement.As<IPolygonPlacement>()->get_InsidePolygon(&inside);
  EXPECT_EQ(VARIANT_TRUE, inside);

  // A class without the engine's placement properties gives no class.
  FirstClass(2)->putref_StandardLabelPlacementProperties(nullptr);
  labeling = nullptr;
  EXPECT_EQ(E_UNEXPECTED, BuildDefaultLabelingDescription(Layer(2), Map(), VARIANT_FALSE, logger_, &labeling));
  EXPECT_FALSE(labeling);
}

// Three outcomes must stay apart: an invisible class gives S_OK and an empty class list, labels
// switched off for the layer give S_OK and no description, and a group layer gives S_FALSE.
TEST_F(LabelingDescriptionTest, VisibilityAndDefinitions) {
  ComPtr<ICIMLayerDefinition> definition;
  Layer(2)->get_LayerDefinition(&definition);
  ComPtr<ICIMGeoFeatureLayerDefinition> feature = definition.As<ICIMGeoFeatureLayerDefinition>();
  FirstClass(2)->put_Visibility(VARIANT_FALSE);
  ComPtr<ILabelingDescription> labeling;
  ASSERT_EQ(S_OK, BuildDefaultLabelingDescription(Layer(2), Map(), VARIANT_FALSE, logger_, &labeling));
  ASSERT_TRUE(labeling);
  ComPtr<ILabelClasses> classes;
  labeling->get_LabelClasses(&classes);
  LONG count = -1;
  classes->get_Count(&count);
  EXPECT_EQ(0, count);

  feature->put_LabelVisibility(VARIANT_FALSE);
  labeling = nullptr;
  EXPECT_EQ(S_OK, BuildDefaultLabelingDescription(Layer(2), Map(), VARIANT_FALSE, logger_, &labeling));
  EXPECT_FALSE(labeling);
  EXPECT_EQ(S_FALSE, BuildDefaultLabelingDescription(Layer(1), Map(), VARIANT_FALSE, logger_, &labeling));  // group
  // A null output pointer is refused even while the layer's labels are switched off.
  EXPECT_EQ(E_POINTER, BuildDefaultLabelingDescription(Layer(2), Map(), VARIANT_FALSE, logger_, nullptr));
  // Labels are switched on again so that the null map is tried on a layer that has labels to
  // build.
  feature->put_LabelVisibility(VARIANT_TRUE);
  EXPECT_EQ(E_POINTER, BuildDefaultLabelingDescription(Layer(2), nullptr, VARIANT_FALSE, logger_, &labeling));
}

// Without conversion the expression is kept and the engine picks the parser code: 0 gives 2, 1
// gives 3 and 2 gives 1. A conversion that succeeds always gives parser 0 here, with outer blanks
// trimmed, & or + turned into CONCAT and single quotes into double ones. A function script fails
// without either of the two codes being logged, and engine 3 cannot be converted at all.
TEST_F(LabelingDescriptionTest, ExpressionsByEngineAndConversion) {
  LogCapture log(5);
  const struct {
    LONG engine;
    const wchar_t* expression;
    VARIANT_BOOL convert;
    HRESULT hr;
    const wchar_t* kept;
    LONG parser;
    long logged;  // a code that must be logged, 0 for none
  } cases[] = {
      {0, L"Function FindLabel([name])\nFindLabel = [name]\nEnd Function", VARIANT_FALSE, E_FAIL, nullptr, 0, 0},
      {1, L"[name] + ' x'", VARIANT_FALSE, S_OK, L"[name] + ' x'", 3, 0},
      {2, L"[name]", VARIANT_FALSE, S_OK, L"[name]", 1, 0},
      {0, L"[name]", VARIANT_FALSE, S_OK, L"[name]", 2, 0},
      {3, L"$feature.name", VARIANT_TRUE, E_FAIL, nullptr, 0, 10845},
      {0, L"  [name] & \" (\" & [pop_max] & \")\" ", VARIANT_TRUE, S_OK, L"[name] CONCAT \" (\" CONCAT [pop_max] CONCAT \")\"",
       0, 0},
      {2, L"[name].upper()", VARIANT_TRUE, E_FAIL, nullptr, 0, 10843},
      {1, L"'a' + [name]", VARIANT_TRUE, S_OK, L"\"a\" CONCAT [name]", 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.engine);
    // Emptied for each row, since the counts below must cover this build alone.
    log.sink->Clear();
    ComPtr<ICIMLabelClass> source = FirstClass(2);
    // The edits stay in the layer from row to row. Each row sets both engine and expression, so
    // none depends on the one before.
    source->put_ExpressionEngine(c.engine);
    source->put_Expression(c.expression);
    ComPtr<ILabelingDescription> labeling;
    EXPECT_EQ(c.hr, BuildDefaultLabelingDescription(Layer(2), Map(), c.convert, logger_, &labeling));
    EXPECT_EQ(c.hr == S_OK, static_cast<bool>(labeling));
    if (c.logged) {
      EXPECT_EQ(1u, log.WithCode(c.logged).size());
    } else {
      EXPECT_TRUE(log.WithCode(10843).empty() && log.WithCode(10845).empty());
    }
    // A failed conversion logs twice: 10843 for the expression itself, then 10845 for the class
    // left without one.
    if (c.logged == 10843) {
      ASSERT_EQ(1u, log.WithCode(10845).size());  // the class kept its empty expression
      EXPECT_NE(std::wstring::npos, log.WithCode(10843)[0].text.find(L"cannot be converted"));
    }
    if (!labeling) continue;
    ComPtr<ILabelClass> item = OnlyClass(labeling.get());
    BSTR expression = nullptr;
    // Starts at -1 because 0 is a valid parser code, the one expected after a conversion.
    LONG parser = -1;
    item->get_Expression(&expression), item->get_ParserCode(&parser);
    EXPECT_EQ(std::wstring(c.kept), Text(expression));
    EXPECT_EQ(c.parser, parser);
  }
}

// Priorities are copied from the layer's own classes to those of the same name, ignoring case.
// "CITY NAMES" is given no priority here and must receive 1 from the layer, while "Towns" has no
// counterpart and must keep its 9.
TEST_F(LabelingDescriptionTest, PrioritiesByNameWithoutCase) {
  auto classes = CreateAs<ILabelClasses>(carto::CLSID_LabelClasses);
  auto matching = CreateAs<ILabelClass>(carto::CLSID_LabelClass);
  auto other = CreateAs<ILabelClass>(carto::CLSID_LabelClass);
  matching->put_Name(BString(L"CITY NAMES"));
  other->put_Name(BString(L"Towns"));
  other->put_Priority(9);
  classes->Add(matching), classes->Add(other);
  FirstClass(0)->put_Visibility(VARIANT_FALSE);  // invisible classes still give their priority
  // Changes the classes in place, so the results are read through the same pointers that were
  // added to the collection.
  ApplyLabelClassPriorities(Layer(0), classes);
  LONG priority = -1;
  matching->get_Priority(&priority);
  EXPECT_EQ(1, priority);
  other->get_Priority(&priority);
  EXPECT_EQ(9, priority);
}

}  // namespace
}  // namespace ovra
