// CIM documents from CIM JSON text for the export writers, and a stand-in layer writer that records what
// reached it.
#pragma once

#include <string>
#include <vector>

#include <Modelra/CIMObject.h>

#include "WebMapTestSupport.h"
#include "webmap/GroupAndTableWriters.h"
#include "webmap/LayerEntryWriter.h"

namespace webmaptest {

// A CIM object of the class its JSON "type" names.
template <class I>
ComPtr<I> ReadCIM(const std::wstring& json) {
  auto serializer = ovra::CreateAs<ICIMSerializer>(CLSID_CIMSerializer);
  ComPtr<IUnknown> object;
  EXPECT_TRUE(serializer);
  if (serializer) {
    EXPECT_EQ(S_OK, serializer->FromJSON(json.c_str(), object.GetAddressOf())) << ole::ToUtf8(json.c_str());
  }
  return Kesh::As<I>(object.get());
}

// A map document whose layer and table definitions are the given CIM JSON objects.
inline ComPtr<ICIMMapDocument> DocumentOf(const std::vector<std::wstring>& layers,
                                          const std::vector<std::wstring>& tables = {}) {
  auto join = [](const std::vector<std::wstring>& items) {
    std::wstring text;
    for (const std::wstring& item : items) text += (text.empty() ? L"" : L",") + item;
    return text;
  };
  return ReadCIM<ICIMMapDocument>(L"{\"type\":\"CIMMapDocument\",\"name\":\"Export\",\"layerDefinitions\":[" +
                                  join(layers) + L"],\"tableDefinitions\":[" + join(tables) + L"]}");
}

inline std::wstring Uri(const std::wstring& name) { return L"CIMPATH=map/" + name + L".json"; }

// CIM JSON of a layer of `type` named `name`, with further members.
inline std::wstring LayerText(const wchar_t* type, const std::wstring& name, const std::wstring& more = L"") {
  return std::wstring(L"{\"type\":\"") + type + L"\",\"name\":\"" + name + L"\",\"uRI\":\"" + Uri(name) + L"\"" +
         (more.empty() ? L"" : L"," + more) + L"}";
}

inline std::wstring MemberList(const std::vector<std::wstring>& names) {
  std::wstring text = L"\"layers\":[";
  for (size_t i = 0; i < names.size(); ++i) text += (i ? L",\"" : L"\"") + Uri(names[i]) + L"\"";
  return text + L"]";
}

inline std::wstring GroupText(const std::wstring& name, const std::vector<std::wstring>& members) {
  return LayerText(L"CIMGroupLayer", name, MemberList(members));
}

// The layer writer behind WriteLayerEntry for a test: every layer gets "title", "url" and a
// "layerDefinition" with an expression; a layer named "skipped" is not written; groups write their members.
struct StandInLayerWriter {
  StandInLayerWriter()
      : scope([this](ovra::JSONWebConverter& converter, ICIMLayerDefinition* layer, IUnknown* resolver,
                     const Kesh::JSONWrapper::JSONObj& json) {
          BString name;
          layer->get_Name(name.Out());
          reached.push_back(name.str());
          if (name == L"skipped") return false;
          Kesh::JSONWrapper::JSONObj target = json;
          target.AddProperty(L"title", name.c_str());
          target.AddProperty(L"url", L"https://example.test/FeatureServer/3");
          ComPtr<IJSONObject> definition;
          json.Get()->CreateMemberObject(BString(L"layerDefinition"), definition.GetAddressOf());
          definition->AddString(BString(L"definitionExpression"), BString(L"KIND = 1"));
          definition->AddLong(BString(L"minScale"), 5000);
          if (Kesh::As<ICIMGroupLayerDefinition>(layer))
            ovra::WriteGroupLayerJSON(converter, layer, resolver, target);
          return true;
        }) {}
  std::vector<std::wstring> reached;
  ovra::ScopedLayerEntryWriters scope;
};

// The "title" texts of an array of layer objects, in array order; nested groups as "name[...]".
inline std::wstring Titles(const Kesh::JSONWrapper::JSONArr& layers) {
  std::wstring text;
  for (LONG i = 0; i < layers.GetCount(); ++i) {
    const Kesh::JSONWrapper::JSONObj layer = layers.GetObj(i);
    text += (i ? L"," : L"") + layer.GetString(L"title").str();
    if (Kesh::JSONWrapper::JSONArr inner = layer.GetArray(L"layers")) text += L"[" + Titles(inner) + L"]";
  }
  return text;
}

}  // namespace webmaptest
