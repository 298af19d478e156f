// Opening the first map of a sample document and finding its layers, for the Servimo tests.
#pragma once

#include <gtest/gtest.h>

#include <Modelra/CIMObject.h>
#include <Qzbase/ClassRegistry.h>
#include <Servimo/DynamicMapService.h>

#include <string>

namespace servimotest {

// Opens the document at `path` (UTF-8) into `document` and makes the engine's map of its
// first map into `map`; a failed step is a fatal test failure and leaves `map` null.
inline void OpenFirstMap(const std::string& path, ComPtr<IProjectDocument>& document, ComPtr<IMEMap>& map) {
  document = nullptr;
  map = nullptr;
  ASSERT_EQ(S_OK, QzCreateInstance(CLSID_ProjectDocument, nullptr, CLSCTX_ALL, IID_IProjectDocument, document.OutVoid()));
  ASSERT_EQ(S_OK, document->Open(ole::FromUtf8(path).c_str(), 0));
  ComPtr<IEnumCIMItems> items;
  ASSERT_EQ(S_OK, document->GetItems(ovraProjectItemMap, &items));
  ComPtr<IUnknown> item;
  ASSERT_EQ(S_OK, items->Next(&item));
  ASSERT_EQ(S_OK, CreateMEMap(item.As<ICIMMapDefinition>(), document.As<ICIMRepository>(), &map));
}

// The id of the engine's layer named `name`; -1 when there is none.
inline long LayerId(DynamicMapService& engine, const std::wstring& name) {
  for (long id : engine.LayerIds()) {
    BSTR text = nullptr;
    engine.Layer(id)->get_Name(&text);
    bool same = name == text;
    SysFreeString(text);
    if (same) return id;
  }
  return -1;
}

// The object the serializer reads from `json`; null when it cannot.
inline ComPtr<IUnknown> FromJson(const std::string& json) {
  ComPtr<ICIMSerializer> serializer;
  QzCreateInstance(CLSID_CIMSerializer, nullptr, CLSCTX_ALL, IID_ICIMSerializer, serializer.OutVoid());
  ComPtr<IUnknown> object;
  if (serializer) serializer->FromJSON(ole::FromUtf8(json).c_str(), &object);
  return object;
}

}  // namespace servimotest
