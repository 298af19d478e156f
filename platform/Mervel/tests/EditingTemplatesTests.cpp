// Editing templates of feature service layer and table JSON read into CIM row templates.
#include <string>

#include <gtest/gtest.h>

#include <ole/comptr.h>

#include <Mervel/JSONDeserializerRendix.h>
#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/IJSONObject.h>

namespace {

ComPtr<IJSONObject> Parse(const char* text) {
  ComPtr<IJSONObject> json;
  QzCreateInstance(CLSID_JSONObject, nullptr, CLSCTX_ALL, IID_IJSONObject, json.OutVoid());
  if (!json || FAILED(json->FromJSONString(BString(ole::FromUtf8(text))))) json.Reset();
  return json;
}

std::wstring Names(IArrayOfCIMEditingTemplate* list) {
  std::wstring names;
  LONG count = 0;
  if (!list || FAILED(list->get_Count(&count))) return L"<none>";
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMEditingTemplate> item;
    BString name, values;
    if (FAILED(list->get_Item(i, item.GetAddressOf())) || !item) return L"<bad>";
    item->get_Name(&name);
    item->get_DefaultValues(&values);
    names += (i ? L"|" : L"") + name.str() + (values.IsEmpty() ? L"" : L" " + values.str());
  }
  return names;
}

TEST(EditingTemplates, TemplatesOfTheLayerThenOfItsTypes) {
  struct Case {
    const char* json;
    HRESULT hr;
    const wchar_t* names;
  };
  const Case cases[] = {
      {R"({})", S_OK, L"<none>"},
      {R"({"templates":null,"types":[]})", S_OK, L"<none>"},
      {R"({"templates":[{"name":"Plot","prototype":{"attributes":{"a":1}}}],"types":[{"id":2,"templates":[{"name":"Corner"}]}]})",
       S_OK, L"Plot {\"a\":1}|Corner"},
      {R"({"templates":[{"name":"Bare","prototype":{}}]})", S_OK, L"Bare"},
      {R"({"templates":[7]})", E_INVALIDARG, L"<none>"},
      {R"({"templates":{}})", E_INVALIDARG, L"<none>"},
      {R"({"templates":[{"prototype":[]}]})", E_INVALIDARG, L"<none>"},
      {R"({"templates":[{"prototype":{"attributes":"x"}}]})", E_INVALIDARG, L"<none>"},
      {R"({"types":[3]})", E_INVALIDARG, L"<none>"},
      {R"({"types":[{"templates":[{"name":"T"},false]}]})", E_INVALIDARG, L"<none>"},
  };
  const Kesh::JSONDeserializerRendix reader;
  for (const auto& c : cases) {
    ComPtr<IJSONObject> json = Parse(c.json);
    ASSERT_TRUE(json) << c.json;
    ComPtr<IArrayOfCIMEditingTemplate> list;
    EXPECT_EQ(c.hr, reader.CreateCIMEditingTemplates(json, LONG(0x80000000), list.GetAddressOf())) << c.json;
    EXPECT_EQ(c.names, Names(list)) << c.json;
  }
  ComPtr<IArrayOfCIMEditingTemplate> list;
  EXPECT_EQ(E_POINTER, reader.CreateCIMEditingTemplates(nullptr, 0, list.GetAddressOf()));
  EXPECT_EQ(E_POINTER, reader.CreateCIMEditingTemplates(Parse("{}"), 0, nullptr));
}

}  // namespace
