// Small CIM layers and layer JSON for the layer property readers.
#pragma once

#include <string>
#include <vector>

#include <Mervel/CIMValues.h>
#include <Mervel/JSONWrapper.h>

#include "WebMapTestSupport.h"
#include "frame/TypedCreators.h"

namespace webmaptest {

// A JSON object and its wrapper, kept alive together; `parent` is the object holding the layer.
struct LayerJSON {
  explicit LayerJSON(const wchar_t* text, const wchar_t* parentText = nullptr) {
    object = ParseObject(text);
    if (parentText) parent = ParseObject(parentText);
    json = Kesh::JSONWrapper::JSONObj(object.get(), parent.get());
  }
  ComPtr<IJSONObject> object, parent;
  Kesh::JSONWrapper::JSONObj json;
};

// A feature layer with a feature table, both fresh.
inline ComPtr<ICIMLayerDefinition> NewFeatureLayer() {
  auto layer = ovra::CreateAs<ICIMLayerDefinition>(CLSID_CIMFeatureLayer);
  auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer.get());
  auto table = ovra::CreateAs<ICIMDisplayTableDefinition>(CLSID_CIMFeatureTable);
  EXPECT_TRUE(layer && feature && table);
  if (feature && table) feature->putref_FeatureTable(table.get());
  return layer;
}

inline ComPtr<ICIMDisplayTableDefinition> TableOf(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDisplayTableDefinition> table;
  if (auto feature = Kesh::As<ICIMFeatureLayerDefinition>(layer)) feature->get_FeatureTable(&table);
  return table;
}

// Field descriptions by name and type (4 text, 6 object id, 1 integer).
inline ComPtr<IArrayOfCIMFieldDescription> Fields(const std::vector<std::pair<const wchar_t*, LONG>>& fields) {
  auto array = ovra::CreateAs<IArrayOfCIMFieldDescription>(CLSID_ArrayOfCIMFieldDescription);
  for (const auto& [name, type] : fields) {
    auto field = ovra::CreateAs<ICIMFieldDescription>(CLSID_CIMFieldDescription);
    field->put_FieldName(name);
    field->put_FieldType(type);
    field->put_Visible(VARIANT_TRUE);
    array->Add(field.get());
  }
  return array;
}

// "name:visible" for each field description, in order.
inline std::vector<std::string> FieldOrder(IArrayOfCIMFieldDescription* fields) {
  std::vector<std::string> out;
  LONG count = 0;
  if (!fields || FAILED(fields->get_Count(&count))) return out;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMFieldDescription> field;
    fields->get_Item(i, &field);
    BString name;
    VARIANT_BOOL visible = VARIANT_FALSE;
    field->get_FieldName(name.Out());
    field->get_Visible(&visible);
    out.push_back(name.ToUtf8() + (visible ? ":1" : ":0"));
  }
  return out;
}

inline std::string TextOf(HRESULT hr, const BString& text) { return hr == S_OK ? text.ToUtf8() : "<unset>"; }

inline constexpr const char* kPolygonRenderer =
    R"({"type":"simple","symbol":{"type":"ovraSFS","style":"ovraSFSSolid","color":[200,100,50,255],)"
    R"("outline":{"type":"ovraSLS","style":"ovraSLSSolid","color":[10,20,30,255],"width":1}}})";

}  // namespace webmaptest
