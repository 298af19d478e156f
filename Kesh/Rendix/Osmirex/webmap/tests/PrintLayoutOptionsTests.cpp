/*
 * Checks how print options given as JSON change a CIM layout document: legend items and layer
 * list, scale bars, placeholder texts, element visibility and the metadata record. A test composes
 * the document as JSON text, and the fixture reads it into COM objects, hands it to a converter
 * and registers the layers under short web map ids. Options are then applied to that document in
 * place, and the helpers read the changed elements back through the same layout pointer. Since
 * applying alters the document, table-driven tests build a new fixture for each case, while the
 * metadata test applies twice to one fixture on purpose.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Modelra/CIMObject.h>
#include <Qzbase/Base64.h>
#include <Qzbase/BString.h>
#include <Qzbase/MetadataDocument.h>

#include "frame/TypedCreators.h"
#include "webmap/JSONWebConverter.h"
#include "webmap/PrintLayoutOptions.h"
#include "WebMapTestSupport.h"

namespace ovra {
namespace {

using Kesh::JSONWrapper::JSONObj;

// Failures are recorded with EXPECT, because ASSERT cannot be used in a function that returns a
// value. The caller then gets a null object, or whatever the serializer left there, and runs on.
ComPtr<IUnknown> ReadCIM(const std::wstring& json) {
  auto serializer = CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  EXPECT_TRUE(serializer);
  if (serializer) {
    EXPECT_EQ(S_OK, serializer->FromJSON(json.c_str(), object.GetAddressOf())) << ole::ToUtf8(json.c_str());
  }
  return object;
}

// A layout with a legend, scale bars and text elements over a feature layer A, a feature
// layer B, a group G of A and B, and a map service layer S with sublayers 3, 4 (a composite
// holding 5) and 6.
std::wstring LayoutDocument(const std::wstring& legend, const std::wstring& extraElements = L"",
                            const std::wstring& layoutExtra = L"", const std::wstring& references = L"[]") {
  // The pieces are spliced in as raw JSON. The legend comes first in the element list, so it has
  // no leading comma, while extraElements and layoutExtra must each begin with one. The references
  // piece is a complete array.
  return LR"({"type":"CIMLayoutDocument","layout":{"type":"CIMLayout")" + layoutExtra + LR"(,"elements":[)" + legend +
         LR"(,{"type":"CIMScaleBar","name":"Km","units":10,"unitLabel":"km"},
            {"type":"CIMScaleBar","name":"Mi","units":5,"unitLabel":"mi"},
            {"type":"CIMScaleBar","name":"Deg","units":11,"unitLabel":"deg"},
            {"type":"CIMGraphicElement","name":"{Date}","graphic":{"type":"CIMTextGraphic","text":"date"}},
            {"type":"CIMGroupElement","name":"Group","elements":[
              {"type":"CIMGraphicElement","name":"{date}","graphic":{"type":"CIMTextGraphic","text":"date"}}]},
            {"type":"CIMGraphicElement","name":"Title","visible":true,"graphic":{"type":"CIMTextGraphic","text":"title"}})" +
         extraElements + LR"(]},
    "layerDefinitions":[
      {"type":"CIMFeatureLayer","name":"A","uRI":"CIMPATH=map/a.json"},
      {"type":"CIMFeatureLayer","name":"B","uRI":"CIMPATH=map/b.json","renderer":{"type":"CIMHeatMapRenderer"}},
      {"type":"CIMGroupLayer","name":"G","uRI":"CIMPATH=map/g.json","layers":["CIMPATH=map/b.json","CIMPATH=map/a.json"]},
      {"type":"CIMMapImageLayer","name":"S","uRI":"CIMPATH=map/s.json","subLayers":[
        {"type":"CIMMapServiceSubLayer","id":"3"},
        {"type":"CIMMapServiceGroupSubLayer","id":"4","subLayers":[{"type":"CIMMapServiceSubLayer","id":"5"}]},
        {"type":"CIMMapServiceSubLayer","id":"6"}]}],
    "binaryReferences":)" + references + L"}";
}

// This legend has no items and no layer list, so whatever a test finds there was put there by
// applying options. With autoAdd true the items are rebuilt from the request; a test below shows
// that false keeps them.
const wchar_t* kLegend = LR"({"type":"CIMLegend","name":"Legend","autoAdd":true,"autoVisibility":true})";

// Ties a converter to one parsed document. The holder owns the converter, and layout is a second
// reference to the converter's current document, so changes made by Apply are visible through it.
struct Fixture {
  explicit Fixture(const std::wstring& document) {
    holder.object->CurrentLayoutDocument() = ReadCIM(document);
    layout = Kesh::As<ICIMLayoutDocument>(holder.object->CurrentLayoutDocument().get());
    EXPECT_TRUE(layout);
    ComPtr<IArrayOfCIMDefinition> definitions;
    LONG count = 0;
    if (layout && layout->get_LayerDefinitions(definitions.GetAddressOf()) == S_OK) definitions->get_Count(&count);
    // These ids pair with the layer definitions by position (A, B, G, S), so the order here must
    // follow the one in LayoutDocument. The bound of 4 in the loop is the length of this array.
    const wchar_t* ids[] = {L"a", L"b", L"g", L"s"};
    for (LONG i = 0; i < count && i < 4; ++i) {
      ComPtr<ICIMDefinition> definition;
      definitions->get_Item(i, definition.GetAddressOf());
      holder.object->LayersByWebMapId()[ids[i]] = Kesh::As<ICIMLayerDefinition>(definition.get());
    }
  }
  // The options must parse as a JSON object. Calls add up, since each works on the document the
  // previous one left.
  HRESULT Apply(const wchar_t* options) {
    return ApplyPrintLayoutOptions(*holder.object, JSONObj(webmaptest::ParseObject(options).get()));
  }
  // Returned as IUnknown so that each caller can ask for the interface it needs, such as a legend,
  // a scale bar or a container.
  ComPtr<IUnknown> Element(const wchar_t* name) {
    return Kesh::As<IUnknown>(webmaptest::LayoutElement(layout.get(), name).get());
  }
  ComPtr<ICIMLegend> Legend() { return Kesh::As<ICIMLegend>(Element(L"Legend").get()); }
  // Lists the layer URIs in item order. A legend without an item list and one with an empty list
  // both give an empty result.
  std::vector<std::wstring> ItemURIs() {
    std::vector<std::wstring> uris;
    ComPtr<IArrayOfCIMLegendItem> items;
    LONG count = 0;
    if (Legend()->get_Items(items.GetAddressOf()) == S_OK && items) items->get_Count(&count);
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMLegendItem> item;
      BString uri;
      items->get_Item(i, item.GetAddressOf());
      item->get_LayerURI(uri.Out());
      uris.push_back(uri.str());
    }
    return uris;
  }
  // A missing layer list reads as empty, so a size of 8 in a test also proves that the list was
  // made.
  std::vector<std::wstring> LegendLayers() {
    SAFEARRAY* raw = nullptr;
    return Legend()->get_Layers(&raw) == S_OK && raw ? Kesh::TextsOf(raw) : std::vector<std::wstring>{};
  }
  // A given element takes precedence and the name is then unused and may be null, which is how an
  // element inside a group is read. The element must be a graphic element holding a text graphic.
  std::wstring Text(const wchar_t* name, IUnknown* element = nullptr) {
    ComPtr<IUnknown> found = element ? ComPtr<IUnknown>(element) : Element(name);
    ComPtr<ICIMGraphic> graphic;
    Kesh::As<ICIMGraphicElement>(found.get())->get_Graphic(graphic.GetAddressOf());
    BString text;
    Kesh::As<ICIMTextGraphic>(graphic.get())->get_Text(text.Out());
    return text.str();
  }

  webmaptest::Converter holder;
  ComPtr<ICIMLayoutDocument> layout;
};

// Sublayers are named by their layer's URI, a slash and their id, so sublayer 3 of the map service
// is S + L"/3".
const std::wstring A = L"CIMPATH=map/a.json", B = L"CIMPATH=map/b.json", S = L"CIMPATH=map/s.json";

// Separately requested layers and sublayers come out in reverse order: a then b gives B, A.
// Members of a group and the sublayers of a layer requested without subLayerIds keep the
// document's order, so g gives B, A and s gives 3, 5, 6. Sublayer 4 gets no item because it is a
// composite, but its child 5 does.
TEST(PrintLayoutOptions, LegendItemsFollowTheRequestedLayers) {
  struct Case {
    const char* what;
    const wchar_t* options;
    std::vector<std::wstring> items;
  } cases[] = {
      {"B before A", LR"({"legendOptions":{"operationalLayers":[{"id":"a"},{"id":"b"}]}})", {B, A}},
      {"a group gives its members", LR"({"legendOptions":{"operationalLayers":[{"id":"g"}]}})", {B, A}},
      {"a map service layer: every non-composite sublayer",
       LR"({"legendOptions":{"operationalLayers":[{"id":"s"}]}})", {S + L"/3", S + L"/5", S + L"/6"}},
      {"sublayers 3 then \"5\" come out 5 then 3",
       LR"({"legendOptions":{"operationalLayers":[{"id":"s","subLayerIds":[3,"5"]}]}})", {S + L"/5", S + L"/3"}},
      {"sublayer ids of other kinds are passed over",
       LR"({"legendOptions":{"operationalLayers":[{"id":"s","subLayerIds":[true,{},2.5,null,"",6]}]}})", {S + L"/6"}},
      {"unknown, empty and non-text ids add nothing",
       LR"({"legendOptions":{"operationalLayers":[{"id":"x"},{"id":""},{"id":7},"a",{}]}})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(LayoutDocument(kLegend));
    EXPECT_EQ(S_OK, f.Apply(c.options));
    EXPECT_EQ(c.items, f.ItemURIs());
    // The legend's layer list names what has no item.
    std::vector<std::wstring> all = {A, B, L"CIMPATH=map/g.json", S, S + L"/3", S + L"/4", S + L"/5", S + L"/6"};
    // Removing the expected items keeps the order of the rest, so the comparison checks order too.
    // With items B and A, six of the eight URIs stay: G, S and the four sublayers.
    for (const std::wstring& item : c.items) all.erase(std::remove(all.begin(), all.end(), item), all.end());
    EXPECT_EQ(all, f.LegendLayers());
  }
}

TEST(PrintLayoutOptions, LegendFlagsAndKeptItems) {
  // A heat map layer's item takes its name and shows it.
  {
    Fixture f(LayoutDocument(kLegend));
    // Layer b is the one whose renderer is a heat map in LayoutDocument.
    f.Apply(LR"({"legendOptions":{"operationalLayers":[{"id":"b"}]}})");
    ComPtr<IArrayOfCIMLegendItem> items;
    ComPtr<ICIMLegendItem> item;
    f.Legend()->get_Items(items.GetAddressOf());
    ASSERT_EQ(S_OK, items->get_Item(0, item.GetAddressOf()));
    BString name;
    VARIANT_BOOL shown = VARIANT_FALSE;
    item->get_Name(name.Out());
    item->get_ShowLayerName(&shown);
    EXPECT_EQ(L"B", name.str());
    EXPECT_EQ(VARIANT_TRUE, shown);
  }
  // The first Boolean false: the template's items stay as they are; the layer list is made and keeps every
  // layer, the one of the template's item too.
  {
    // autoAdd is false here, and the template already has an item for A, a layer the request does
    // not name.
    Fixture f(LayoutDocument(LR"({"type":"CIMLegend","name":"Legend","autoAdd":false,"autoVisibility":true,
      "items":[{"type":"CIMLegendItem","layerURI":"CIMPATH=map/a.json"}]})"));
    EXPECT_EQ(S_OK, f.Apply(LR"({"legendOptions":{"operationalLayers":[{"id":"b"}]}})"));
    EXPECT_EQ(std::vector<std::wstring>{A}, f.ItemURIs());
    // The eight are A, B, G, S and sublayers 3 to 6. Had the item of A been taken out of the list
    // as in the test above, seven would remain.
    EXPECT_EQ(8u, f.LegendLayers().size());
  }
  // Without "legendOptions" the second Boolean is cleared; with empty options nothing but the list changes.
  for (const wchar_t* options : {LR"({"titleText":""})", LR"({"legendOptions":{}})", L"{}"}) {
    SCOPED_TRACE(ole::ToUtf8(options));
    Fixture f(LayoutDocument(kLegend));
    EXPECT_EQ(S_OK, f.Apply(options));
    VARIANT_BOOL second = VARIANT_FALSE;
    f.Legend()->get_AutoVisibility(&second);
    // Only the entirely empty options keep autoVisibility true. An empty legendOptions object
    // clears it just as a lone titleText does.
    EXPECT_EQ(std::wstring(options) == L"{}" ? VARIANT_TRUE : VARIANT_FALSE, second);
    EXPECT_EQ(8u, f.LegendLayers().size());
  }
}

// The metric keys act on the kilometer bar and the nonMetric keys on the mile bar. A changed unit
// brings its own label, 10 to 9 turning km into Meters, unless the options give one. An unchanged
// unit leaves the template's label, so a request for miles keeps mi.
TEST(PrintLayoutOptions, ScaleBarUnitsAndLabels) {
  struct Case {
    const char* what;
    const wchar_t* options;
    // Expected unit codes after applying; the template starts with 10 for the Km bar and 5 for the
    // Mi bar.
    LONG km, mi;
    const wchar_t* kmLabel;
    const wchar_t* miLabel;
  } cases[] = {
      {"km to m takes the unit's label", LR"({"scaleBarOptions":{"metricUnit":"ovraMeters"}})", 9, 5, L"Meters", L"mi"},
      {"a label replaces it", LR"({"scaleBarOptions":{"metricUnit":"ovraMeters","metricLabel":"m"}})", 9, 5, L"m", L"mi"},
      {"the same unit keeps its label", LR"({"scaleBarOptions":{"nonMetricUnit":"ovraMiles"}})", 10, 5, L"km", L"mi"},
      {"but a label still applies", LR"({"scaleBarOptions":{"nonMetricUnit":"ovraMiles","nonMetricLabel":"Mi."}})",
       10, 5, L"km", L"Mi."},
      {"miles to feet", LR"({"scaleBarOptions":{"nonMetricUnit":"ovraFeet"}})", 10, 3, L"km", L"Feet"},
      {"unknown and non-text keywords", LR"({"scaleBarOptions":{"metricUnit":"parsecs","nonMetricUnit":5}})", 10, 5,
       L"km", L"mi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f(LayoutDocument(kLegend));
    EXPECT_EQ(S_OK, f.Apply(c.options));
    LONG units = 0;
    BString label;
    auto km = Kesh::As<ICIMScaleBar>(f.Element(L"Km").get());
    km->get_Units(&units);
    km->get_UnitLabel(label.Out());
    EXPECT_EQ(c.km, units);
    EXPECT_EQ(c.kmLabel, label.str());
    auto mi = Kesh::As<ICIMScaleBar>(f.Element(L"Mi").get());
    mi->get_Units(&units);
    mi->get_UnitLabel(label.Out());
    EXPECT_EQ(c.mi, units);
    EXPECT_EQ(c.miLabel, label.str());
    // An angular scale bar is left alone.
    auto deg = Kesh::As<ICIMScaleBar>(f.Element(L"Deg").get());
    // The variable still holds the mile bar's code, 5 or 3, so 11 can only have come from this
    // bar.
    deg->get_Units(&units);
    EXPECT_EQ(11, units);
  }
}

TEST(PrintLayoutOptions, CustomTextsAndOverrides) {
  // Two elements match the key Author when case is ignored. The first holds a point graphic, which
  // ends the search, so the second must still read kept.
  Fixture f(LayoutDocument(kLegend, LR"(,{"type":"CIMGraphicElement","name":"{Author}","graphic":{"type":"CIMPointGraphic"}},
      {"type":"CIMGraphicElement","name":"{author}","graphic":{"type":"CIMTextGraphic","text":"kept"}})"));
  // The malformed entries are mixed with good ones to show that they are passed over without
  // failing the call: a number as text, an empty key, a bare string, an override that is no
  // object, a name no element has and a visible value that is no Boolean.
  EXPECT_EQ(S_OK, f.Apply(LR"({"customTextElements":[{"Date":"29.12.2026"},{"Title":5},{"":"x"},"Title",
      {"Author":"stops at the first graphic that is not text"}],
      "elementOverrides":{"Title":{"visible":false},"Km":{},"Mi":"no object","None":{"visible":false},"Deg":{"visible":"no"}}})"));
  EXPECT_EQ(L"29.12.2026", f.Text(L"{Date}"));
  ComPtr<IArrayOfCIMElement> inner;
  ComPtr<ICIMElement> lower;
  Kesh::As<ICIMElementContainer>(f.Element(L"Group").get())->get_Elements(inner.GetAddressOf());
  inner->get_Item(0, lower.GetAddressOf());
  // The key Date reaches both {Date} at the top level and {date} inside the group, so matching
  // ignores case and goes down into groups, and more than one element is filled.
  EXPECT_EQ(L"29.12.2026", f.Text(nullptr, lower.get()));
  EXPECT_EQ(L"title", f.Text(L"Title"));
  EXPECT_EQ(L"kept", f.Text(L"{author}"));
  auto visible = [&](const wchar_t* name) {
    VARIANT_BOOL value = VARIANT_FALSE;
    Kesh::As<ICIMElement>(f.Element(name).get())->get_Visible(&value);
    return value != VARIANT_FALSE;
  };
  // The template sets Title visible, so false here comes from the override.
  EXPECT_FALSE(visible(L"Title"));
  EXPECT_FALSE(visible(L"Km"));  // the template's value: unset
}

// Follows the layout's metadata URI to the binary reference with the same URI and returns its
// bytes as text. The URI is written to the out parameter, which must not be null, even when no
// reference matches; the result is then empty, as it is for a reference without data.
std::string MetadataText(ICIMLayoutDocument* document, std::wstring* uri) {
  ComPtr<ICIMLayout> layout;
  document->get_Layout(layout.GetAddressOf());
  BString metadataUri;
  layout->get_MetadataURI(metadataUri.Out());
  *uri = metadataUri.str();
  ComPtr<IArrayOfCIMBinaryReference> references;
  LONG count = 0;
  if (document->get_BinaryReferences(references.GetAddressOf()) == S_OK && references) references->get_Count(&count);
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMBinaryReference> reference;
    BString referenceUri;
    references->get_Item(i, reference.GetAddressOf());
    reference->get_URI(referenceUri.Out());
    if (referenceUri.str() != *uri) continue;
    SAFEARRAY* bytes = nullptr;
    reference->get_Data(&bytes);
    if (!bytes) return {};
    // The bytes carry no terminating null, so the length is taken from the array's first
    // dimension.
    std::string text(static_cast<const char*>(bytes->pvData), bytes->rgsabound[0].cElements);
    // The getter hands the array over to its caller, so it is destroyed here, once the text has
    // been copied out.
    SafeArrayDestroy(bytes);
    return text;
  }
  return {};
}

// The first call has no record to start from and must make one; the second must change that record
// rather than replace it. The unchanged URI and the surviving credits show this.
TEST(PrintLayoutOptions, MetadataMadeThenUpdated) {
  Fixture f(LayoutDocument(kLegend));
  EXPECT_EQ(S_OK, f.Apply(LR"({"copyrightText":"Data <c> & co"})"));
  std::wstring uri;
  const std::string made = MetadataText(f.layout.get(), &uri);
  EXPECT_NE(std::wstring::npos, uri.find(L"Metadata/"));
  // Markup characters in the option text must be stored escaped, so <c> & becomes &lt;c&gt; &amp;
  // in the record.
  EXPECT_NE(std::string::npos, made.find("<credits>Data &lt;c&gt; &amp; co</credits>")) << made;
  // No titleText was given, so the new record has no title element at all, not an empty one.
  EXPECT_EQ(std::string::npos, made.find("<title>"));

  EXPECT_EQ(S_OK, f.Apply(LR"({"titleText":"World","authorText":"Me"})"));
  std::wstring second;
  const std::string updated = MetadataText(f.layout.get(), &second);
  EXPECT_EQ(uri, second);
  EXPECT_NE(std::string::npos, updated.find("<credits>Data &lt;c&gt; &amp; co</credits>")) << updated;
  EXPECT_NE(std::string::npos, updated.find("<title>World</title>")) << updated;
  EXPECT_NE(std::string::npos, updated.find("<name>Me</name>")) << updated;

  // A record with a document type declaration is not read, and stays as it was.
  const std::string hostile = "<?xml version=\"1.0\"?><!DOCTYPE metadata [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
                              "<metadata><title>&x;</title></metadata>";
  const std::string encoded = QzBase64Encode(hostile);
  // Base64 text is plain ASCII, so widening it character by character loses nothing, and it has no
  // quotes or backslashes that would need escaping in the JSON below.
  const std::wstring data(encoded.begin(), encoded.end());
  // The layout's metadataURI and the reference's uRI must be equal, or MetadataText would find no
  // record to compare.
  Fixture g(LayoutDocument(kLegend, L"", LR"(,"metadataURI":"CIMPATH=Metadata/m.xml")",
                           LR"([{"type":"CIMBinaryReference","uRI":"CIMPATH=Metadata/m.xml","data":")" + data + L"\"}]"));
  // A record that cannot be read does not fail the call; the title is simply not stored.
  EXPECT_EQ(S_OK, g.Apply(LR"({"titleText":"World"})"));
  std::wstring kept;
  EXPECT_EQ(hostile, MetadataText(g.layout.get(), &kept));
}

// Keys of other kinds change nothing but the legend's second Boolean (no legend options).
TEST(PrintLayoutOptions, KeysOfOtherKinds) {
  // The baseline is a document to which no options were applied. The temporary fixture lives until
  // the end of this statement, so its layout is still valid while it is turned into text.
  const std::string before = webmaptest::StableJSON(Fixture(LayoutDocument(kLegend)).layout.get());
  for (const wchar_t* options :
       {LR"({"legendOptions":[1],"scaleBarOptions":"m","customTextElements":{"Date":"x"},"elementOverrides":[{"visible":false}]})",
        LR"({"legendOptions":"x","scaleBarOptions":[],"customTextElements":"Date","elementOverrides":5,"titleText":7})"}) {
    SCOPED_TRACE(ole::ToUtf8(options));
    Fixture f(LayoutDocument(kLegend));
    EXPECT_EQ(S_OK, f.Apply(options));
    // Puts back the two changes expected even here, the cleared autoVisibility and the newly made
    // layer list, so that the rest of the document can be compared with the baseline as a whole.
    f.Legend()->put_AutoVisibility(VARIANT_TRUE);
    f.Legend()->put_Layers(nullptr);
    EXPECT_EQ(before, webmaptest::StableJSON(f.layout.get()));
  }
}

// Covers two ways of having no layout: a converter with no current document, and a document
// without a layout member. S_FALSE also passes SUCCEEDED, so the exact code is compared.
TEST(PrintLayoutOptions, NoLayoutIsSFalse) {
  webmaptest::Converter holder;
  EXPECT_EQ(S_FALSE, ApplyPrintLayoutOptions(*holder.object, JSONObj(webmaptest::ParseObject(L"{}").get())));
  holder.object->CurrentLayoutDocument() = ReadCIM(LR"({"type":"CIMLayoutDocument"})");
  EXPECT_EQ(S_FALSE, ApplyPrintLayoutOptions(*holder.object, JSONObj(webmaptest::ParseObject(L"{}").get())));
}

}  // namespace
}  // namespace ovra
