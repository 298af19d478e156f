#include "json/JSONSerializerRendix.h"

#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Qzbase/String.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/Variant.h>

#include "frame/TypedCreators.h"
#include "operations/MapServerInfoBuilder.h"
#include "service/Osmirex.h"
#include "service/ServiceInstance.h"

namespace ovra {
namespace {

// Copies every member of `from` into `into`.
HRESULT CopyMembers(IJSONObject* from, IJSONObject* into) {
  LONG count = 0;
  HRESULT hr = from->GetMemberCount(&count);
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    BString name;
    Variant value;
    if (SUCCEEDED(hr = from->GetMemberAt(i, name.Out(), &value))) hr = into->AddVariant(name, value);
  }
  return hr;
}

BString Text(HRESULT (IMapServerInfo::*get)(BSTR*), IMapServerInfo* info) {
  BString text;
  (info->*get)(text.Out());
  return text;
}

template <class I, class E>
LONG CountOf(I* list) {
  LONG count = 0;
  if (!list || FAILED(list->get_Count(&count))) return 0;
  return count;
}

void AddScaleRange(IJSONObject* entry, IMapLayerInfo* layer) {
  double minScale = 0, maxScale = 0;
  layer->get_MinScale(&minScale);
  layer->get_MaxScale(&maxScale);
  entry->AddDouble(BString(L"minScale"), minScale);
  entry->AddDouble(BString(L"maxScale"), maxScale);
}

HRESULT AddLayers(IMapServerInfo* info, IJSONObject* out) {
  ComPtr<IJSONArray> layers;
  HRESULT hr = out->CreateMemberArray(BString(L"layers"), &layers);
  if (FAILED(hr)) return hr;
  ComPtr<IMapLayerInfos> infos;
  info->get_MapLayerInfos(&infos);
  // Default visibility from the default map description, by layer id.
  ComPtr<IMapDescription> defaults;
  ComPtr<ILayerDescriptions> descriptions;
  info->get_DefaultMapDescription(&defaults);
  if (defaults) defaults->get_LayerDescriptions(&descriptions);
  const LONG count = CountOf<IMapLayerInfos, IMapLayerInfo>(infos.get());
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapLayerInfo> layer;
    ComPtr<IMapTableInfo> table;
    if (FAILED(infos->get_Element(i, &layer)) || !layer || FAILED(table.QueryFrom(layer.get()))) continue;
    ComPtr<IJSONObject> entry;
    if (FAILED(hr = layers->CreateObject(&entry))) return hr;
    LONG id = 0, parent = -1;
    BString name, type;
    table->get_ID(&id);
    table->get_Name(name.Out());
    layer->get_ParentLayerID(&parent);
    layer->get_Type(type.Out());
    entry->AddLong(BString(L"id"), id);
    entry->AddString(BString(L"name"), name);
    entry->AddLong(BString(L"parentLayerId"), parent);
    VARIANT_BOOL visible = VARIANT_TRUE;
    for (LONG d = 0; d < CountOf<ILayerDescriptions, ILayerDescription>(descriptions.get()); ++d) {
      ComPtr<ILayerDescription> description;
      LONG descriptionId = -1;
      if (SUCCEEDED(descriptions->get_Element(d, &description)) && description &&
          SUCCEEDED(description->get_ID(&descriptionId)) && descriptionId == id)
        description->get_Visible(&visible);
    }
    entry->AddBoolean(BString(L"defaultVisibility"), visible);
    ComPtr<IUnknown> subLayers;
    layer->get_SubLayerIDs(&subLayers);
    ComPtr<ILongArray> ids = subLayers.As<ILongArray>();
    LONG subCount = 0;
    if (ids && SUCCEEDED(ids->get_Count(&subCount)) && subCount > 0) {
      ComPtr<IJSONArray> sub;
      if (SUCCEEDED(entry->CreateMemberArray(BString(L"subLayerIds"), &sub)))
        for (LONG s = 0; s < subCount; ++s) {
          LONG subId = 0;
          if (SUCCEEDED(ids->get_Element(s, &subId))) sub->AddLong(subId);
        }
    } else {
      entry->AddNull(BString(L"subLayerIds"));
    }
    AddScaleRange(entry, layer);
    entry->AddString(BString(L"type"), type);
  }
  return S_OK;
}

HRESULT AddTables(IMapServerInfo* info, IJSONObject* out) {
  ComPtr<IJSONArray> tables;
  HRESULT hr = out->CreateMemberArray(BString(L"tables"), &tables);
  if (FAILED(hr)) return hr;
  ComPtr<IMapTableInfos> infos;
  info->get_StandaloneTableInfos(&infos);
  const LONG count = CountOf<IMapTableInfos, IMapTableInfo>(infos.get());
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IMapTableInfo> table;
    ComPtr<IJSONObject> entry;
    if (FAILED(infos->get_Element(i, &table)) || !table) continue;
    if (FAILED(hr = tables->CreateObject(&entry))) return hr;
    LONG id = 0;
    BString name;
    table->get_ID(&id);
    table->get_Name(name.Out());
    entry->AddLong(BString(L"id"), id);
    entry->AddString(BString(L"name"), name);
  }
  return S_OK;
}

}  // namespace

const wchar_t* UnitKeyword(long code) {
  static const wchar_t* const kUnits[] = {
      L"ovraUnknownUnits", L"ovraInches",      L"ovraPoints",      L"ovraFeet",       L"ovraYards",
      L"ovraMiles",        L"ovraNauticalMiles", L"ovraMillimeters", L"ovraCentimeters", L"ovraMeters",
      L"ovraKilometers",   L"ovraDecimalDegrees", L"ovraDecimeters"};
  return code >= 0 && code < static_cast<long>(std::size(kUnits)) ? kUnits[code] : kUnits[0];
}

JSONSerializerRendix::JSONSerializerRendix()
    : geometry_(CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter)) {}

HRESULT JSONSerializerRendix::SetOptions(IPropertySet* options) {
  options_ = ComPtr<IPropertySet>(options);
  targetCimVersion_ = BString();
  writeCimSymbols_ = false;
  if (!options) return S_OK;
  Variant value;
  if (options->GetProperty(BString(L"TARGETCIMVERSION"), &value) == S_OK && value.vt == VT_BSTR)
    targetCimVersion_ = BString(value.bstrVal);
  Variant symbols;
  if (options->GetProperty(BString(L"WriteCIMSybolsToWebmaps"), &symbols) == S_OK && symbols.vt == VT_BOOL)
    writeCimSymbols_ = symbols.boolVal == VARIANT_TRUE;
  return S_OK;
}

HRESULT JSONSerializerRendix::WriteEnvelope(IEnvelope* envelope, IJSONObject* into) const {
  if (!envelope || !into) return E_INVALIDARG;
  if (!geometry_) return E_FAIL;
  ComPtr<IJSONObject> json;
  HRESULT hr = geometry_->QueryJSONGeometry(envelope, -1, &json);
  return FAILED(hr) ? hr : json ? CopyMembers(json, into) : E_FAIL;
}

HRESULT JSONSerializerRendix::WriteSpatialReference(ISpatialReference* reference, IJSONObject* into) const {
  if (!reference || !into) return E_INVALIDARG;
  if (!geometry_) return E_FAIL;
  ComPtr<IJSONObject> json;
  HRESULT hr = geometry_->QueryJSONSpatialReference(reference, &json);
  return FAILED(hr) ? hr : json ? CopyMembers(json, into) : E_FAIL;
}

HRESULT JSONSerializerRendix::QueryJSONMapService(Osmirex* object, ServiceInstance* instance,
                                                  const wchar_t* capabilities, IJSONObject* out) const {
  if (!out || !instance || !object) return E_INVALIDARG;
  HRESULT hr = S_OK;
  CachedMapServerInfo* cached = GetCachedMapServerInfo(object, instance, true, &hr);
  IMapServerInfo* info = cached ? cached->description.get() : nullptr;
  if (!info) return E_FAIL;

  out->AddString(BString(L"serviceDescription"), BString(L""));
  out->AddString(BString(L"mapName"), Text(&IMapServerInfo::get_Name, info));
  out->AddString(BString(L"description"), Text(&IMapServerInfo::get_Description, info));
  out->AddString(BString(L"copyrightText"), Text(&IMapServerInfo::get_CopyrightText, info));
  out->AddBoolean(BString(L"supportsDynamicLayers"), instance->EnableDynamicLayers ? VARIANT_TRUE : VARIANT_FALSE);
  if (FAILED(hr = AddLayers(info, out)) || FAILED(hr = AddTables(info, out))) return hr;

  ComPtr<IJSONObject> reference;
  if (FAILED(hr = out->CreateMemberObject(BString(L"spatialReference"), &reference))) return hr;
  ComPtr<IMapDescription> defaults;
  ComPtr<IUnknown> referenceObject;
  if (SUCCEEDED(info->get_DefaultMapDescription(&defaults)) && defaults)
    defaults->get_SpatialReference(&referenceObject);
  if (ComPtr<ISpatialReference> sr = referenceObject.As<ISpatialReference>()) WriteSpatialReference(sr, reference);
  out->AddBoolean(BString(L"singleFusedMapCache"), VARIANT_FALSE);

  for (auto [name, get] : {std::pair{L"initialExtent", &IMapServerInfo::get_Extent},
                           std::pair{L"fullExtent", &IMapServerInfo::get_FullExtent}}) {
    ComPtr<IJSONObject> extent;
    if (FAILED(hr = out->CreateMemberObject(BString(name), &extent))) return hr;
    ComPtr<IUnknown> envelope;
    (info->*get)(&envelope);
    if (ComPtr<IEnvelope> e = envelope.As<IEnvelope>()) WriteEnvelope(e, extent);
  }
  out->AddBoolean(BString(L"datesInUnknownTimezone"), instance->DatesInUnknownTimezone ? VARIANT_TRUE : VARIANT_FALSE);
  LONG units = 0;
  info->get_Units(&units);
  out->AddString(BString(L"units"), BString(UnitKeyword(units)));
  out->AddString(BString(L"supportedImageFormatTypes"), BString(object->supportedImageFormats.c_str()));
  out->AddString(BString(L"capabilities"), BString(capabilities ? capabilities : L""));
  out->AddString(BString(L"supportedQueryFormats"), BString(L"JSON, geoJSON, PBF"));
  const bool exportTiles = instance->ExportTilesAllowed == VARIANT_TRUE;
  out->AddBoolean(BString(L"exportTilesAllowed"), exportTiles ? VARIANT_TRUE : VARIANT_FALSE);
  if (exportTiles) out->AddLong(BString(L"maxExportTilesCount"), instance->MaxExportTilesCount);
  out->AddBoolean(BString(L"supportsDatumTransformation"), VARIANT_TRUE);
  ComPtr<IJSONObject> archiving;
  if (SUCCEEDED(out->CreateMemberObject(BString(L"archivingInfo"), &archiving)))
    archiving->AddBoolean(BString(L"supportsHistoricMoment"), VARIANT_FALSE);
  for (const wchar_t* flag :
       {L"supportsClipping", L"supportsSpatialFilter", L"supportsTimeRelation", L"supportsQueryDataElements"})
    out->AddBoolean(BString(flag), VARIANT_TRUE);
  return S_OK;
}

}  // namespace ovra
