// A feature layer's display filters for web maps: "layerDefinition"."displayFilterInfo".
#include <string>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

// The filter name without its leading "<" and trailing ">" characters.
std::wstring FilterId(const wchar_t* name) {
  std::wstring id(name ? name : L"");
  id.erase(0, id.find_first_not_of(L'<') == std::wstring::npos ? id.size() : id.find_first_not_of(L'<'));
  const size_t last = id.find_last_not_of(L'>');
  id.erase(last == std::wstring::npos ? 0 : last + 1);
  return id;
}

}  // namespace

void JSONSerializerRendix::QueryJSONDisplayFilters(IUnknown* layer, IJSONObject* webLayer) {
  ComPtr<ICIMFeatureLayerDefinition> feature = ComPtr<IUnknown>(layer).As<ICIMFeatureLayerDefinition>();
  if (!feature || !webLayer) return;
  LONG mode = 1;
  if (feature->get_DisplayFiltersType(&mode) != S_OK) mode = 1;
  if (mode != 0 && mode != 1) return;
  // Both modes draw from the layer's one list of filters.
  ComPtr<IArrayOfCIMDisplayFilter> filters;
  LONG count = 0;
  if (FAILED(feature->get_DisplayFilters(&filters)) || !filters || FAILED(filters->get_Count(&count)) || count <= 0)
    return;

  ComPtr<IJSONObject> definition;
  VARIANT_BOOL found = VARIANT_FALSE;
  const bool existing =
      SUCCEEDED(webLayer->GetChild(LiteralBSTR(L"layerDefinition"), &definition, &found)) && found && definition;
  if (!existing) definition = CreateJSONObject();
  ComPtr<IJSONObject> info = CreateJSONObject();
  ComPtr<IJSONArray> entries;
  if (!definition || !info) return;
  info->AddString(LiteralBSTR(L"filterMode"), BString(mode == 0 ? L"manual" : L"scale"));
  // The layer names no active filter of its own: a manual list starts with none chosen.
  if (mode == 0) info->AddString(LiteralBSTR(L"activeFilterId"), BString(L""));
  if (FAILED(info->CreateMemberArray(LiteralBSTR(L"filters"), &entries)) || !entries) return;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMDisplayFilter> filter;
    if (FAILED(filters->get_Item(i, &filter)) || !filter) continue;
    BString name, where;
    filter->get_Name(name.Out());
    filter->get_WhereClause(where.Out());
    const BString id(FilterId(name.c_str()).c_str());
    ComPtr<IJSONObject> entry = CreateJSONObject();
    if (!entry) continue;
    entry->AddString(LiteralBSTR(L"id"), id);
    entry->AddString(LiteralBSTR(L"title"), id);
    entry->AddString(LiteralBSTR(L"where"), BString(where.c_str()));
    if (mode == 1) {
      double minScale = 0, maxScale = 0;
      filter->get_MinScale(&minScale);
      filter->get_MaxScale(&maxScale);
      entry->AddDouble(LiteralBSTR(L"minScale"), minScale);
      entry->AddDouble(LiteralBSTR(L"maxScale"), maxScale);
    }
    entries->AddObject(entry);
  }
  definition->AddObject(LiteralBSTR(L"displayFilterInfo"), info);
  if (!existing) webLayer->AddObject(LiteralBSTR(L"layerDefinition"), definition);
}

}  // namespace ovra
