// A feature layer's display filters for web maps: "layerDefinition"."displayFilterInfo".
#include <Mervel/FeatureLayerUtil.h>
#include <Qzbase/String.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"

namespace ovra {

void JSONSerializerRendix::QueryJSONDisplayFilters(IUnknown* layer, IJSONObject* webLayer) {
  ComPtr<ICIMFeatureLayerDefinition> feature = ComPtr<IUnknown>(layer).As<ICIMFeatureLayerDefinition>();
  if (!feature || !webLayer) return;
  LONG mode = 1;
  if (feature->get_DisplayFiltersType(&mode) != S_OK) mode = 1;
  if (mode != 0 && mode != 1) return;
  ComPtr<IArrayOfCIMDisplayFilter> filters = FeatureLayerUtil::DisplayFiltersOfMode(feature);
  LONG count = 0;
  if (!filters || FAILED(filters->get_Count(&count)) || count <= 0) return;
  BString active;
  if (feature->get_ActiveDisplayFilterName(active.Out()) != S_OK) active = BString(L"");

  ComPtr<IJSONObject> definition;
  VARIANT_BOOL found = VARIANT_FALSE;
  const bool existing =
      SUCCEEDED(webLayer->GetChild(LiteralBSTR(L"layerDefinition"), &definition, &found)) && found && definition;
  if (!existing) definition = CreateJSONObject();
  ComPtr<IJSONObject> info = CreateJSONObject();
  ComPtr<IJSONArray> entries;
  if (!definition || !info) return;
  info->AddString(LiteralBSTR(L"filterMode"), BString(mode == 0 ? L"manual" : L"scale"));
  if (mode == 0) info->AddString(LiteralBSTR(L"activeFilterId"), BString(active.c_str()));
  if (FAILED(info->CreateMemberArray(LiteralBSTR(L"filters"), &entries)) || !entries) return;
  FeatureLayerUtil::ForEachDisplayFilter(feature, true, [&](ICIMDisplayFilter* filter) {
    if (!filter) return;
    BString name, where;
    filter->get_Name(name.Out());
    filter->get_WhereClause(where.Out());
    // The id is the name without its leading "<" and trailing ">" characters.
    String trimmed(name.c_str());
    trimmed.TrimLeft(L"<").TrimRight(L">");
    const BString id(trimmed.c_str());
    ComPtr<IJSONObject> entry = CreateJSONObject();
    if (!entry) return;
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
  });
  definition->AddObject(LiteralBSTR(L"displayFilterInfo"), info);
  if (!existing) webLayer->AddObject(LiteralBSTR(L"layerDefinition"), definition);
}

}  // namespace ovra
