#include "rest/LayerDocumentSupport.h"

#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Rendix/MapServiceHelpers.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "operations/JsonSerializationOptions.h"
#include "rest/RequestFrame.h"
#include "service/Osmirex.h"

namespace ovra {

bool ReadPresentFlag(IJSONObject* requestProperties, const wchar_t* name) {
  VARIANT_BOOL has = VARIANT_FALSE;
  return requestProperties && SUCCEEDED(requestProperties->HasMember(BString(name), &has)) && has == VARIANT_TRUE;
}

LayerDocumentFlags ReadLayerDocumentFlags(IJSONObject* requestProperties) {
  LayerDocumentFlags flags;
  flags.limitRenderer = ReadPresentFlag(requestProperties, MapServiceHelpers::c_limitRendererToLeftLayer) ||
                        ReadFlag(requestProperties, MapServiceHelpers::c_limitRendererToLeftLayer);
  flags.expose3D = ReadPresentFlag(requestProperties, MapServiceHelpers::c_expose3DObjectLayers) ||
                   ReadFlag(requestProperties, MapServiceHelpers::c_expose3DObjectLayers);
  return flags;
}

bool IsRefusedDocumentFormat(const wchar_t* format) {
  const String text(format ? format : L"");
  return text.EqualsNoCase(L"amf") || text.EqualsNoCase(L"kmz");
}

void EnsureAdvancedSymbolOptions(Osmirex* object) {
  if (!object || object->advancedSymbolOptions) return;
  try {
    CreateJSONSerializationOptions(object->advancedSymbolOptions.GetAddressOf());
  } catch (HRESULT) {
    object->advancedSymbolOptions = nullptr;
  }
}

void PrepareLayerSerializer(const Osmirex* object, JSONSerializerRendix& serializer) {
  ComPtr<IPropertySet> options = CreateAsPropertySet(CLSID_PropertySet);
  if (!object || !options) return;
  if (object->advancedSymbolOptions)
    options->SetProperty(BString(L"ADVANCEDSYMBOLJSONSERIALIZATIONPROPERTY"),
                         Variant(static_cast<IUnknown*>(object->advancedSymbolOptions.get())));
  // A version text shorter than "3." names no version.
  if (object->targetCimVersion.Length() >= 2)
    options->SetProperty(BString(L"TARGETCIMVERSION"), Variant(object->targetCimVersion.c_str()));
  serializer.SetOptions(options);
}

void WriteUpdateDocument(const JSONSerializerRendix& serializer, IMEMap* map, const LONG* id, IMELayer* layer,
                         IMEStandaloneTable* table, IJSONObject* out) {
  if (!out) return;
  if (id) out->AddLong(BString(L"id"), *id);
  if (layer) {
    ComPtr<ISpatialReference> reference;
    if (map && map->get_SpatialReference(&reference) != S_OK) reference = nullptr;
    serializer.QueryJSONExtent(out, layer, reference);
  }
  ComPtr<ICIMTimeDimension> time;
  if (layer) {
    if (layer->get_TimeDimension(&time) != S_OK) time = nullptr;
  } else if (table) {
    if (FAILED(table->get_TimeDimension(&time))) time = nullptr;
  }
  // Only a layer or table that uses time gets "timeExtent" (null without both ends).
  if (time) JSONSerializerRendix::QueryJSONTimeExtent(out, time);
}

void ReplaceLongMember(IJSONObject* out, const wchar_t* name, const LONG* value) {
  if (!out) return;
  const BString member(name);
  VARIANT_BOOL has = VARIANT_FALSE;
  if (SUCCEEDED(out->HasMember(member, &has)) && has == VARIANT_TRUE) out->RemoveProperty(member);
  if (value) out->AddLong(member, *value);
}

void ReplaceObjectMember(IJSONObject* out, const wchar_t* name, IJSONObject* value) {
  if (!out || !value) return;
  const BString member(name);
  VARIANT_BOOL has = VARIANT_FALSE;
  if (SUCCEEDED(out->HasMember(member, &has)) && has == VARIANT_TRUE) out->RemoveProperty(member);
  out->AddObject(member, value);
}

}  // namespace ovra
