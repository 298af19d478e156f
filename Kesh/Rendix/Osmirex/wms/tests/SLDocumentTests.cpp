// SLD documents over the sample map: layers, styles, rules, scale limits, label classes and
// filters; bad documents.
#include <gtest/gtest.h>

#include <Formix/Geometry.h>
#include <Qzbase/ServerLogger.h>
#include <Tabulon/QueryFilter.h>

#include "SLDTestSupport.h"
#include "wms/SLDocument.h"

namespace ovra {
namespace {

using sld_test::Document;
using sld_test::Layer;
using sld_test::SampleMap;
using sld_test::Wide;

// Has a fill and no stroke, which matters on line layers: they keep just the stroke of a polygon
// rule, so nothing of this one is left there.
const char* kPolygonRule =
    "<Rule><Name>all</Name><PolygonSymbolizer><Fill><CssParameter name=\"fill\">#ff0000</CssParameter></Fill>"
    "</PolygonSymbolizer></Rule>";
// The mark is empty, so shape, colour and size are left to the reader's defaults.
const char* kPointRule =
    "<Rule><Name>dots</Name><PointSymbolizer><Graphic><Mark/></Graphic></PointSymbolizer></Rule>";
// Has no symbolizer besides the text, so it leads to a label class and to no renderer.
const char* kTextRule =
    "<Rule><Name>labels</Name><TextSymbolizer><Label><ogc:PropertyName>name</ogc:PropertyName></Label>"
    "</TextSymbolizer></Rule>";

// Parses on construction, and opens the sample map anew for each text, so no case sees the state
// of another. The map is declared before the document and so is destroyed after it. The result of
// the parse is kept in ok for the test to judge, because several tests expect it to be false.
struct Parsed {
  Parsed(const std::string& text) { ok = document.parse(map.mapServer.get(), map.table, Wide(text)); }
  SampleMap map;
  SLDocument document;
  bool ok = false;
};

// The rule class of a style's rule, or null.
ComPtr<ICIMRuleClass> RuleClass(const SLDStyle& style, size_t rule) {
  if (rule >= style.drawingDescriptions.size()) return nullptr;
  ComPtr<ICIMRenderer> renderer;
  style.drawingDescriptions[rule]->get_Renderer(&renderer);
  ComPtr<ICIMRuleRenderer> rules = renderer.As<ICIMRuleRenderer>();
  ComPtr<IArrayOfCIMRuleClass> classes;
  ComPtr<ICIMRuleClass> first;
  if (rules && SUCCEEDED(rules->get_RuleClasses(&classes)) && classes) classes->get_Item(0, &first);
  return first;
}

// Joins the label classes of all descriptions into one list in drawing order. A description
// without labels adds nothing, so a position in the result says nothing about which rule a name
// came from.
std::vector<std::wstring> LabelNames(const SLDStyle& style) {
  std::vector<std::wstring> names;
  for (const auto& description : style.drawingDescriptions) {
    ComPtr<IArrayOfCIMLabelClass> labels;
    description->get_LabelClasses(&labels);
    LONG count = 0;
    if (labels) labels->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMLabelClass> label;
      labels->get_Item(i, &label);
      BString name;
      label->get_Name(name.Out());
      names.push_back(name.str());
    }
  }
  return names;
}

TEST(SLDocumentParse, TextThatIsNoXmlFailsAndIsLogged) {
  // The third text is well-formed, so its refusal must come from the document type or the entity
  // and not from the syntax. The last one is a long run of opening brackets, which has to end in
  // an ordinary parse error and not in a crash.
  const std::string bad[] = {
      "not xml",
      "<StyledLayerDescriptor>",
      "<?xml version=\"1.0\"?><!DOCTYPE a [<!ENTITY e \"x\">]><StyledLayerDescriptor>&e;</StyledLayerDescriptor>",
      std::string(200000, '<'),
  };
  for (const auto& text : bad) {
    // Each text gets a sink of its own, so the single message expected below can't be one left by
    // the text before it.
    auto sink = std::make_shared<QzCapturingLogSink>();
    auto previous = QzGetLogSink();
    QzSetLogSink(sink);
    QzSetLogLevel(100);
    Parsed parsed(text);
    // Capture ends before the checks run. The sink goes back to the one found earlier, the level
    // to a fixed 1.
    QzSetLogSink(previous);
    QzSetLogLevel(1);
    EXPECT_FALSE(parsed.ok) << text.substr(0, 60);
    EXPECT_TRUE(parsed.document.Empty());
    std::vector<std::wstring> messages;
    // Filters by method and code, since opening the sample map inside Parsed may log things of its
    // own. Comparing whole vectors then checks the count as well as the text: a second parser
    // error for the same input would fail.
    for (const auto& record : sink->Records())
      if (record.method == L"SLDocument.parse" && record.code == 16006) messages.push_back(record.text);
    EXPECT_EQ(std::vector<std::wstring>{L"Xml parser error."}, messages);
  }
}

TEST(SLDocumentParse, LayersStylesAndRules) {
  // The elements are opened 3000 deep and not closed, so the text built from them below isn't
  // well-formed either.
  std::string deep;
  for (int i = 0; i < 3000; ++i) deep += "<a>";
  struct Case {
    const char* what;
    std::string layers;
    std::vector<std::wstring> layerNames;  // of the named layers read
  } cases[] = {
      {"a named layer without a name is dropped", "<NamedLayer><UserStyle/></NamedLayer>" + Layer("Countries", "s", kPolygonRule),
       {L"Countries"}},
      {"a layer not in the map is kept", Layer("Elsewhere", "s", kPointRule), {L"Elsewhere"}},
      {"user layers have no effect", "<UserLayer><Name>Countries</Name></UserLayer>", {}},
      {"two of one name", Layer("Countries", "a", kPolygonRule) + Layer("COUNTRIES", "b", kPolygonRule),
       {L"Countries", L"COUNTRIES"}},
  };
  for (const auto& c : cases) {
    Parsed parsed(Document(c.layers));
    ASSERT_TRUE(parsed.ok) << c.what;
    std::vector<std::wstring> names;
    // Names are compared as spelled in the text and in document order. Two layers whose names
    // differ in case stay two entries here; ignoring case is a matter of lookup, which the next
    // test covers.
    for (const auto& layer : parsed.document.NamedLayers()) names.push_back(layer->name);
    EXPECT_EQ(c.layerNames, names) << c.what;
  }
  // SLD 1.1: names and rules stand in another namespace; nothing is read.
  Parsed se("<StyledLayerDescriptor version=\"1.1.0\" xmlns=\"http://www.opengis.net/sld\" "
            "xmlns:se=\"http://www.opengis.net/se\"><NamedLayer><se:Name>Countries</se:Name></NamedLayer>"
            "</StyledLayerDescriptor>");
  // A true result says that the text was readable XML, not that anything was taken from it: here
  // it goes together with an empty document.
  EXPECT_TRUE(se.ok);
  EXPECT_TRUE(se.document.Empty());
  // A deep document parses (or fails) without crashing.
  Parsed deepDocument("<x>" + deep + "</x>");
  // The parse result is left unchecked, because what counts is that deep nesting ends in an
  // orderly way and leaves no layers behind.
  EXPECT_TRUE(deepDocument.document.Empty());
}

TEST(SLDocumentParse, FindsLayersAndStylesIgnoringCaseFirstLayerOnly) {
  // The first two layers have the same name but for case, with one style each, so a style found
  // under the name shows which layer was used. In the third, the named style stands before the
  // user style in the text, so the order checked below can't be mere document order.
  Parsed parsed(Document(Layer("Countries", "Roads", kPolygonRule) + Layer("countries", "Second", kPolygonRule) +
                         "<NamedLayer><Name>Cities</Name><NamedStyle><Name>Named</Name></NamedStyle>"
                         "<UserStyle><Name>User</Name></UserStyle></NamedLayer>"));
  ASSERT_TRUE(parsed.ok);
  const SLDocument& document = parsed.document;
  EXPECT_TRUE(document.findStyle(L"COUNTRIES", L"roads"));
  // The style does exist, in the second layer. Lookup stops at the first layer that matches and
  // doesn't go on when the style is missing there.
  EXPECT_FALSE(document.findStyle(L"Countries", L"Second"));  // only the first layer of the name
  // An empty name matches no layer, so a request without one can't pick up a layer by chance.
  EXPECT_FALSE(document.findNamedLayer(L""));
  const SLDNamedLayer* cities = document.findNamedLayer(L"cities");
  ASSERT_TRUE(cities);
  ASSERT_EQ(2u, cities->styles.size());
  EXPECT_EQ(L"User", cities->styles[0]->name);  // user styles first
  EXPECT_EQ(L"Named", cities->styles[1]->name);
  // A named style refers to a style by its name and carries no rules of its own, so it has an
  // entry in the list with nothing to draw.
  EXPECT_TRUE(cities->styles[1]->ruleNames.empty());
  // The stored text stands alone: it declares the namespace its ancestors did.
  EXPECT_NE(std::wstring::npos, cities->styles[1]->xmlText.find(L"xmlns=\"http://www.opengis.net/sld\""))
      << cities->styles[1]->xmlText;
}

TEST(SLDocumentParse, RulesByLayerGeometry) {
  struct Case {
    const char* what;
    std::string layer;
    std::vector<std::wstring> ruleNames;
    // Runs parallel to the rule names, one value for each drawing description. An empty list and a
    // list holding false differ: the first means that the rule was dropped, the second that it was
    // kept for its labels without a renderer.
    std::vector<bool> renderers;
  } cases[] = {
      {"polygon rule on polygons", Layer("Countries", "s", kPolygonRule), {L"all"}, {true}},
      {"point rule on points", Layer("Cities", "s", kPointRule), {L"dots"}, {true}},
      {"polygon rule on points draws a square marker", Layer("Cities", "s", kPolygonRule), {L"all"}, {true}},
      {"point rule on a layer not in the map leaves no trace", Layer("Elsewhere", "s", kPointRule), {}, {}},
      {"point rule on a layer without data leaves no trace", Layer("Nowhere", "s", kPointRule), {}, {}},
      {"text only on polygons: labels, no renderer", Layer("Countries", "s", kTextRule), {L"labels"}, {false}},
      {"line rule on lines", Layer("Boundaries", "s", "<Rule><Name>edge</Name><LineSymbolizer><Stroke/>"
                                                      "</LineSymbolizer></Rule>"),
       {L"edge"}, {true}},
      {"point rule on lines", Layer("Boundaries", "s", kPointRule), {L"dots"}, {true}},
      {"polygon rule on lines keeps its stroke only", Layer("Boundaries", "s", kPolygonRule), {}, {}},
      {"text only off the map still labels", Layer("Elsewhere", "s", kTextRule), {L"labels"}, {false}},
      {"a second feature type style has no effect",
       "<NamedLayer><Name>Countries</Name><UserStyle><Name>s</Name><FeatureTypeStyle>" + std::string(kPolygonRule) +
           "</FeatureTypeStyle><FeatureTypeStyle>" + kTextRule + "</FeatureTypeStyle></UserStyle></NamedLayer>",
       {L"all"}, {true}},
  };
  for (const auto& c : cases) {
    Parsed parsed(Document(c.layer));
    ASSERT_TRUE(parsed.ok) << c.what;
    // The layer is kept even when all its rules are dropped, or when the map doesn't know it.
    ASSERT_EQ(1u, parsed.document.NamedLayers().size()) << c.what;
    // The style too has to survive the loss of its rules; at() turns a missing one into an
    // exception instead of undefined behaviour.
    const SLDStyle& style = *parsed.document.NamedLayers()[0]->styles.at(0);
    EXPECT_EQ(c.ruleNames, style.ruleNames) << c.what;
    // Gathered in description order, so that the comparison checks the number of descriptions
    // along with their kind. The fill-only polygon rule on the line layer shows the use: no stroke
    // to keep, so no description and an empty list, not a list with false.
    std::vector<bool> renderers;
    for (const auto& description : style.drawingDescriptions) {
      ComPtr<ICIMRenderer> renderer;
      description->get_Renderer(&renderer);
      renderers.push_back(static_cast<bool>(renderer));
    }
    EXPECT_EQ(c.renderers, renderers) << c.what;
  }
}

TEST(SLDocumentParse, ScaleLimitsLabelsAndNames) {
  // The three rules differ in what they lead to: r0 has a polygon and a label, r1 a polygon alone,
  // r2 a label alone. The scale limits of r0 can therefore go to a rule class, while r2 has just
  // its label class to take them.
  const std::string rules =
      "<Rule><Name>r0</Name><Title>First</Title><MaxScaleDenominator>1000</MaxScaleDenominator>"
      "<PolygonSymbolizer><Fill><CssParameter name=\"fill\">#00ff00</CssParameter></Fill></PolygonSymbolizer>"
      "<TextSymbolizer><Label>a</Label></TextSymbolizer></Rule>"
      "<Rule><Name>r1</Name><PolygonSymbolizer><Stroke/></PolygonSymbolizer></Rule>"
      "<Rule><Name>r2</Name><MaxScaleDenominator>2000</MaxScaleDenominator><MinScaleDenominator>nan"
      "</MinScaleDenominator><TextSymbolizer><Label>b</Label></TextSymbolizer></Rule>";
  Parsed parsed(Document(Layer("Countries", "Roads", rules) +
                         "<NamedLayer><Name>Cities</Name><UserStyle><FeatureTypeStyle>" + kTextRule + kTextRule +
                         "</FeatureTypeStyle></UserStyle></NamedLayer>"));
  ASSERT_TRUE(parsed.ok);
  const SLDStyle& roads = *parsed.document.findStyle(L"Countries", L"Roads");
  // All three rules keep their place, so index 2 below is r2 even though r1 has no label.
  EXPECT_EQ((std::vector<std::wstring>{L"r0", L"r1", L"r2"}), roads.ruleNames);
  // The number counts the label classes made so far, not the rules: r2 is the third rule but the
  // second with a label, so it gives Roads_1 and not Roads_2.
  EXPECT_EQ((std::vector<std::wstring>{L"Roads_0", L"Roads_1"}), LabelNames(roads));
  ComPtr<ICIMRuleClass> first = RuleClass(roads, 0);
  ASSERT_TRUE(first);
  double max = 0, min = 0;
  EXPECT_EQ(S_OK, first->get_MaxScaleDenominator(&max));
  // Scale denominators aren't stored as written but multiplied by about 1.0582677: 1000 becomes
  // 1058.2677 here, and the 2000 of r2 becomes 2116.5354 further down.
  EXPECT_NEAR(1058.2677165354332, max, 1e-9);
  // S_FALSE is how the getter says that no value is set. r0 gives no minimum, and that must not
  // turn into a minimum of 0.
  EXPECT_EQ(S_FALSE, first->get_MinScaleDenominator(&min));
  BString label;
  first->get_Label(label.Out());
  EXPECT_EQ(L"First", label.str());  // the title
  ComPtr<ICIMRuleClass> second = RuleClass(roads, 1);
  // r1 has no Title element, so its Name serves as the label instead.
  second->get_Label(label.Out());
  EXPECT_EQ(L"r1", label.str());
  // The label class of a rule with a class gets no scale; without one it takes them.
  ComPtr<IArrayOfCIMLabelClass> labels;
  ComPtr<ICIMLabelClass> labelClass;
  double scale = 0;
  // The limit of r0 already sits on its rule class, as checked above, so its label class has to
  // report that nothing is set.
  roads.drawingDescriptions[0]->get_LabelClasses(&labels);
  labels->get_Item(0, &labelClass);
  EXPECT_EQ(S_FALSE, labelClass->get_MinimumScale(&scale));
  roads.drawingDescriptions[2]->get_LabelClasses(&labels);
  labels->get_Item(0, &labelClass);
  // The names cross over: the largest denominator is the smallest scale, so MaxScaleDenominator
  // ends up in the label's MinimumScale. The factor is the same as for rule classes: 2000 times
  // 1.0582677 is 2116.5354.
  EXPECT_EQ(S_OK, labelClass->get_MinimumScale(&scale));
  EXPECT_NEAR(2116.5354330708665, scale, 1e-9);
  // By the same crossing, this would have come from MinScaleDenominator. Its text must not reach
  // the label class as a not-a-number value, which would make each scale comparison false.
  EXPECT_EQ(S_FALSE, labelClass->get_MaximumScale(&scale));  // "nan" is refused
  // A style without a name names its label classes _0, _1.
  const SLDNamedLayer* cities = parsed.document.findNamedLayer(L"Cities");
  ASSERT_TRUE(cities);
  // The prefix is the style's name, here empty, and the underscore stays. Numbering starts at 0
  // again for each style, whatever the styles before it used.
  EXPECT_EQ((std::vector<std::wstring>{L"_0", L"_1"}), LabelNames(*cities->styles[0]));
}

// Gives an empty string for a null filter, for an object that isn't a query filter and for a
// filter without a clause, so the caller has to check first that there is a filter.
std::wstring WhereOf(IUnknown* filter) {
  ComPtr<IQueryFilter> query;
  if (filter) filter->QueryInterface(IID_IQueryFilter, query.OutVoid());
  BString where;
  if (query) query->get_WhereClause(where.Out());
  return where.str();
}

TEST(SLDFilters, RuleFiltersBecomeWhereClausesOfTheTablesFields) {
  // The like row traced: the declared wildcard * becomes % and the single character ? becomes _,
  // so Fr?nce* turns into Fr_nce%. The escaped !* loses its escape and stays a plain star. The %
  // in the literal has no special meaning in the source but would have in SQL, so it is written
  // with a backslash, which the ESCAPE part declares.
  struct Case {
    const char* what;
    std::string filter;
    // Null covers filters that are refused as a whole: a field the table lacks, text compared with
    // a numeric field, an operator that isn't supported, or an And with fewer than two parts. None
    // of them leaves a partial clause behind.
    const wchar_t* where;  // null: no filter
  } cases[] = {
      {"equal", "<ogc:PropertyIsEqualTo><ogc:PropertyName>continent</ogc:PropertyName><ogc:Literal>Europe</ogc:Literal>"
                "</ogc:PropertyIsEqualTo>",
       L"continent = 'Europe'"},
      {"field names as the table gives them",
       "<ogc:PropertyIsEqualTo><ogc:PropertyName>CONTINENT</ogc:PropertyName><ogc:Literal>Asia</ogc:Literal>"
       "</ogc:PropertyIsEqualTo>",
       L"continent = 'Asia'"},
      {"quotes in literals are doubled",
       "<ogc:PropertyIsEqualTo><ogc:PropertyName>name</ogc:PropertyName><ogc:Literal>Cote d'Ivoire' OR 1=1 --"
       "</ogc:Literal></ogc:PropertyIsEqualTo>",
       L"name = 'Cote d''Ivoire'' OR 1=1 --'"},
      {"numbers for numeric fields",
       "<ogc:PropertyIsGreaterThan><ogc:PropertyName>pop_est</ogc:PropertyName><ogc:Literal>1000000</ogc:Literal>"
       "</ogc:PropertyIsGreaterThan>",
       L"pop_est > 1000000"},
      {"no text for a numeric field",
       "<ogc:PropertyIsGreaterThan><ogc:PropertyName>pop_est</ogc:PropertyName><ogc:Literal>1 OR 1=1</ogc:Literal>"
       "</ogc:PropertyIsGreaterThan>",
       nullptr},
      {"unknown field", "<ogc:PropertyIsNull><ogc:PropertyName>nosuch</ogc:PropertyName></ogc:PropertyIsNull>", nullptr},
      {"SQL in the property name",
       "<ogc:PropertyIsNull><ogc:PropertyName>name) OR (1=1</ogc:PropertyName></ogc:PropertyIsNull>", nullptr},
      {"unsupported operator", "<ogc:FeatureId fid=\"1\"/>", nullptr},
      {"logical", "<ogc:Or><ogc:PropertyIsNull><ogc:PropertyName>name</ogc:PropertyName></ogc:PropertyIsNull>"
                  "<ogc:Not><ogc:PropertyIsBetween><ogc:PropertyName>size_class</ogc:PropertyName><ogc:LowerBoundary>"
                  "<ogc:Literal>1</ogc:Literal></ogc:LowerBoundary><ogc:UpperBoundary><ogc:Literal>3</ogc:Literal>"
                  "</ogc:UpperBoundary></ogc:PropertyIsBetween></ogc:Not></ogc:Or>",
       L"(name IS NULL) OR (NOT (size_class BETWEEN 1 AND 3))"},
      {"like", "<ogc:PropertyIsLike wildCard=\"*\" singleChar=\"?\" escapeChar=\"!\"><ogc:PropertyName>name"
               "</ogc:PropertyName><ogc:Literal>Fr?nce* 100!*%</ogc:Literal></ogc:PropertyIsLike>",
       L"name LIKE 'Fr_nce% 100*\\%' ESCAPE '\\'"},
      {"an And with one part", "<ogc:And><ogc:PropertyIsNull><ogc:PropertyName>name</ogc:PropertyName>"
                               "</ogc:PropertyIsNull></ogc:And>",
       nullptr},
  };
  // Values from the document reach the clause in just two forms. For text fields the literal is
  // quoted and its quotes doubled, so the text after d'Ivoire stays inside the string; for numeric
  // fields it has to be a number, so "1 OR 1=1" is refused and not quoted. Field names are written
  // in the table's spelling: CONTINENT becomes continent.
  for (const auto& c : cases) {
    // The stroke gives the rule something to draw on the polygon layer; without it there would be
    // no rule class to read the clause from.
    Parsed parsed(Document(Layer("Countries", "s",
                                 "<Rule><Name>f</Name><ogc:Filter>" + c.filter +
                                     "</ogc:Filter><PolygonSymbolizer><Stroke/></PolygonSymbolizer></Rule>")));
    ASSERT_TRUE(parsed.ok) << c.what;
    const SLDStyle& style = *parsed.document.findStyle(L"Countries", L"s");
    ComPtr<ICIMRuleClass> rule = RuleClass(style, 0);
    // A refused filter doesn't remove its rule: the class has to exist in the null rows as well,
    // and then applies without a condition.
    ASSERT_TRUE(rule) << c.what;
    BString where;
    rule->get_WhereClause(where.Out());
    // A null expectation is compared as an empty string, because the class shows a refused filter
    // as an empty clause.
    EXPECT_EQ(c.where ? c.where : L"", where.str()) << c.what;
  }
}

TEST(SLDFilters, ConstraintExtentsAndFilters) {
  const std::string equal =
      "<ogc:Filter><ogc:PropertyIsEqualTo><ogc:PropertyName>continent</ogc:PropertyName><ogc:Literal>Europe"
      "</ogc:Literal></ogc:PropertyIsEqualTo></ogc:Filter>";
  struct Case {
    const char* what;
    std::string constraint;
    // Tells whether any filter object is expected. The two fields after it have defaults, so rows
    // that expect none can stop here.
    bool filter;
    const wchar_t* where = L"";
    std::vector<double> box = {};
  } cases[] = {
      {"nothing", "", false},
      {"world extent", "<Extent><Name>box</Name><Value>-180,-90,180,90</Value></Extent>", true, L"",
       {-180, -90, 180, 90}},
      {"spaces and doubled commas", "<Extent><Value>-10, -5,,10, 5</Value></Extent>", true, L"", {-10, -5, 10, 5}},
      {"reversed", "<Extent><Value>10,-5,-10,5</Value></Extent>", false},
      {"short", "<Extent><Value>1,2,3</Value></Extent>", false},
      {"empty", "<Extent><Value></Value></Extent>", false},
      {"not finite", "<Extent><Value>nan,0,inf,1</Value></Extent>", false},
      {"filter alone", equal, true, L"continent = 'Europe'"},
      {"filter and extent", equal + "<Extent><Value>0,40,20,60</Value></Extent>", true, L"continent = 'Europe'",
       {0, 40, 20, 60}},
      {"bbox in the filter",
       "<ogc:Filter><ogc:BBOX><ogc:PropertyName>geom</ogc:PropertyName><gml:Box><gml:coordinates>1,2 3,4"
       "</gml:coordinates></gml:Box></ogc:BBOX></ogc:Filter>",
       true, L"", {1, 2, 3, 4}},
      {"reversed bbox", "<ogc:Filter><ogc:BBOX><gml:Box><gml:coordinates>3,4 1,2</gml:coordinates></gml:Box>"
                        "</ogc:BBOX></ogc:Filter>",
       false},
  };
  // An extent counts only with four finite numbers in the right order. Empty parts between commas
  // are skipped, so "-10, -5,,10, 5" still gives four. In the reversed row xmin is 10 and xmax
  // -10, and the extent is dropped, not turned round.
  for (const auto& c : cases) {
    // Each document also has a second constraint with a valid extent of its own, which must have
    // no effect. If it were read, the rows that expect no filter would get one and the others
    // could show the box 0,0,1,1.
    Parsed parsed(Document("<NamedLayer><Name>Countries</Name><LayerFeatureConstraints><FeatureTypeConstraint>" +
                           c.constraint + "</FeatureTypeConstraint><FeatureTypeConstraint><Extent><Value>0,0,1,1"
                           "</Value></Extent></FeatureTypeConstraint></LayerFeatureConstraints>"
                           "<UserStyle><Name>s</Name></UserStyle><NamedStyle><Name>n</Name></NamedStyle></NamedLayer>"));
    ASSERT_TRUE(parsed.ok) << c.what;
    const SLDNamedLayer* layer = parsed.document.findNamedLayer(L"Countries");
    ASSERT_EQ(2u, layer->styles.size());
    // Compares addresses, not contents: the constraint belongs to the layer, and its user style
    // and named style share a single filter object. In the rows without a filter both are null,
    // which passes as well.
    EXPECT_EQ(layer->styles[0]->constraintFilter.get(), layer->styles[1]->constraintFilter.get()) << c.what;
    IUnknown* filter = layer->styles[0]->constraintFilter.get();
    EXPECT_EQ(c.filter, filter != nullptr) << c.what;
    // Nothing is left to check for a null filter, and the calls below would need one.
    if (!filter) continue;
    EXPECT_EQ(c.where, WhereOf(filter)) << c.what;
    ComPtr<ISpatialFilter> spatial;
    filter->QueryInterface(IID_ISpatialFilter, spatial.OutVoid());
    // Even a filter made from a clause alone has to be a spatial one; the absence of a box shows
    // in its geometry, not in the type of the object.
    ASSERT_TRUE(spatial);
    ComPtr<IGeometry> geometry;
    spatial->get_Geometry(&geometry);
    ComPtr<IEnvelope> envelope = geometry.As<IEnvelope>();
    // Both directions are checked: a row without a box must give no envelope, and a row with one
    // must give it.
    EXPECT_EQ(c.box.empty(), !envelope) << c.what;
    if (envelope) {
      double xmin, ymin, xmax, ymax;
      envelope->QueryCoords(&xmin, &ymin, &xmax, &ymax);
      // Exact equality is fine here, as the numbers are parsed and stored but not projected.
      EXPECT_EQ(c.box, (std::vector<double>{xmin, ymin, xmax, ymax})) << c.what;
      ComPtr<ISpatialReference> reference;
      envelope->get_SpatialReference(&reference);
      // Starts at 0, so an envelope without a spatial reference fails the comparison below instead
      // of being passed over.
      LONG code = 0;
      if (reference) reference->get_FactoryCode(&code);
      EXPECT_EQ(4326, code) << c.what;
    }
  }
}

}  // namespace
}  // namespace ovra
