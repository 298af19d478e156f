// .../features/{oid}/htmlPopup on the sample map: the engine's popup of the row, the popup
// kind of the layer (none for a table), rows outside the definition expression and bad ids.
#include <string>

#include <gtest/gtest.h>

#include <Qzbase/ValueArrays.h>

#include "RESTTestSupport.h"
#include "SampleMapFixture.h"
#include "operations/DynamicDataSources.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Each test asks the REST dispatcher for a feature's popup and judges the JSON that comes back.
// Popup sends the request and parses the body, EnginePopup puts the same question straight to the
// engine behind the service, and Text picks one member out of the parsed answer. Tests that need
// other settings change the definitions held by the live engine first, and the next request has to
// show the change.
constexpr wchar_t kCapabilities[] = L"Map,Query,Data";

// The found flag is not handed on, so a test that expects "" accepts an absent member as well as
// an empty one. A null object skips the read, which lets callers pass Popup's result straight in.
std::string Text(IJSONObject* object, const wchar_t* name) {
  BString value;
  VARIANT_BOOL found = VARIANT_FALSE;
  if (object) object->GetString(BString(name), value.Out(), &found);
  return value.ToUtf8();
}

class HtmlPopupResourceTest : public SampleMapFixture {
 protected:
  // Null means either a status other than S_OK, S_FALSE included, or a body that does not parse. A
  // caller that must tell these apart passes hr, which is written before either return.
  ComPtr<IJSONObject> Popup(const wchar_t* path, HRESULT* hr = nullptr) {
    RESTAnswer answer = Dispatch(service_, kCapabilities, path, L"", L"", L"json");
    if (hr) *hr = answer.hr;
    if (answer.hr != S_OK) return nullptr;
    EXPECT_EQ(L"text/plain", answer.ContentType());
    ComPtr<IJSONObject> body = CreateJSONObject();
    if (FAILED(body->FromJSONString(BString(ole::FromUtf8(BytesOf(answer.response)).c_str())))) return nullptr;
    return body;
  }
  // The id list has one entry, so element 0 is that row's popup. A failed query leaves the string
  // empty.
  std::string EnginePopup(long id, LONG oid) {
    ComPtr<ILongArray> ids = CreateLongArray();
    ids->Add(oid);
    ComPtr<IStringArray> popups;
    BString first;
    if (SUCCEEDED(instance_->engine->QueryHTMLPopups(id, ids, &popups)) && popups) popups->get_Element(0, first.Out());
    return first.ToUtf8();
  }
};

TEST_F(HtmlPopupResourceTest, TheRowsPopupAndTheLayersKind) {
  struct Case {
    const wchar_t* path;
    long id;
    LONG oid;
    const char* type;
  } cases[] = {{L"layers/2/features/44/htmlPopup", 2, 44, ""}, {L"layers/3/features/44/htmlPopup", 3, 44, ""}};
  for (const Case& c : cases) {
    ComPtr<IJSONObject> popup = Popup(c.path);
    ASSERT_TRUE(popup) << ole::ToUtf8(c.path);
    const std::string expected = EnginePopup(c.id, c.oid);
    // Without this, a failed engine query and an answer without content would agree as two empty
    // strings.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(expected, Text(popup, L"content"));
    EXPECT_NE(std::string::npos, Text(popup, L"content").find("France"));
    EXPECT_EQ(c.type, Text(popup, L"htmlPopupType"));
  }
}

// Kinds 0 and 2 share a type and only the one between them differs, so the mapping cannot be a
// simple threshold.
TEST_F(HtmlPopupResourceTest, OnlyPopupSettingsOfKindOneAreURLs) {
  ComPtr<ICIMLayerDefinition> countries;
  instance_->engine->Layer(2)->get_LayerDefinition(&countries);
  ComPtr<ICIMFeatureLayerDefinition> feature = countries.As<ICIMFeatureLayerDefinition>();
  ASSERT_TRUE(feature);
  const std::pair<LONG, const char*> kinds[] = {
      {0, "ovraServerHTMLPopupTypeAsHTMLText"}, {1, "ovraServerHTMLPopupTypeAsURL"}, {2, "ovraServerHTMLPopupTypeAsHTMLText"}};
  for (const auto& [kind, type] : kinds) {
    ComPtr<ICIMPopupInfo> popup = CreateAs<ICIMPopupInfo>(CLSID_CIMPopupInfo);
    popup->put_Kind(kind);
    feature->putref_PopupInfo(popup);
    EXPECT_EQ(type, Text(Popup(L"layers/2/features/44/htmlPopup"), L"htmlPopupType")) << kind;
  }
}

// A popup with media answers its media, filled from the row (OGR reads France, FRA for 44).
TEST_F(HtmlPopupResourceTest, MediaOfThePopupFilledFromTheRow) {
  ComPtr<ICIMLayerDefinition> countries;
  instance_->engine->Layer(2)->get_LayerDefinition(&countries);
  ComPtr<ICIMFeatureLayerDefinition> feature = countries.As<ICIMFeatureLayerDefinition>();
  ASSERT_TRUE(feature);
  ComPtr<ICIMPopupInfo> popup = CreateAs<ICIMPopupInfo>(CLSID_CIMPopupInfo);
  popup->put_Title(L"{name}");
  // For row 44 the braces turn {name} into France and {iso_a3} into FRA. The title becomes the h3,
  // and the text item the div after it with its own markup kept.
  popup->put_MediaInfos(LR"json([{"type":"CIMTextMediaInfo","row":0,"column":0,"text":"<b>{name}</b> is {iso_a3}"},
    {"type":"CIMTableMediaInfo","row":1,"column":0,"fields":["iso_a3"]}])json");
  feature->putref_PopupInfo(popup);
  const std::string content = Text(Popup(L"layers/2/features/44/htmlPopup"), L"content");
  EXPECT_NE(std::string::npos, content.find("<h3>France</h3><div><b>France</b> is FRA</div>")) << content;
  EXPECT_NE(std::string::npos, content.find("<tr><th>iso_a3</th><td>FRA</td></tr>")) << content;
  EXPECT_EQ(std::string::npos, content.find("<th>name</th>")) << "only the table's own fields";
}

TEST_F(HtmlPopupResourceTest, RowsOutsideTheExpressionAndBadIdsGetNoPopup) {
  ComPtr<ICIMDisplayTableDefinition> display = GetDisplayTable(*instance_->engine, 2);
  ASSERT_TRUE(display);
  // Only the first path below depends on this filter: unfiltered, 44 is the row of France and has
  // a popup. The others fail for their ids, such as 99999999999, which exceeds 32 bits, or for
  // naming a dynamic layer with an empty input.
  ASSERT_EQ(S_OK, display->put_DefinitionExpression(BString(L"continent = 'Africa'")));
  const wchar_t* paths[] = {L"layers/2/features/44/htmlPopup", L"layers/2/features/abc/htmlPopup",
                            L"layers/2/features/99999999999/htmlPopup", L"layers/2/features/100000/htmlPopup",
                            L"dynamicLayer/features/44/htmlPopup"};
  for (const wchar_t* path : paths) {
    HRESULT hr = S_OK;
    EXPECT_FALSE(Popup(path, &hr)) << ole::ToUtf8(path);
    // A null body could also come from S_FALSE or from text that is not JSON, so the status has to
    // be a failure too.
    EXPECT_TRUE(FAILED(hr)) << ole::ToUtf8(path);
  }
}

}  // namespace
}  // namespace ovra
