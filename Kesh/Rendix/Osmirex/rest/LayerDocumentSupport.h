// What the layers, layer and dynamicLayer resources share: their request-property flags,
// the refused output formats, the serializer's option set and the update document.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Servimo/MEMap.h>

namespace ovra {

class JSONSerializerRendix;
class Osmirex;

// On when the request properties hold the member at all (whatever its value).
bool ReadPresentFlag(IJSONObject* requestProperties, const wchar_t* name);

// The request-property flags of the layer documents, each on when present or true.
struct LayerDocumentFlags {
  bool limitRenderer = false;
  bool expose3D = false;
};
LayerDocumentFlags ReadLayerDocumentFlags(IJSONObject* requestProperties);

// "amf" and "kmz", in any letter case.
bool IsRefusedDocumentFormat(const wchar_t* format);

// The service object's advanced-symbol option set, made on first use and kept.
void EnsureAdvancedSymbolOptions(Osmirex* object);

// The serializer's options: the service object's advanced-symbol option set and, when the
// request's CIM version scope set one, the target CIM version.
void PrepareLayerSerializer(const Osmirex* object, JSONSerializerRendix& serializer);

// The update document into `out`: "id" (when `id` is given), the layer's "extent" in the
// map's spatial reference (nothing when the extent cannot be read, an empty object without
// a spatial reference) and the "timeExtent" of the layer, else of `table`, when it uses time.
void WriteUpdateDocument(const JSONSerializerRendix& serializer, IMEMap* map, const LONG* id, IMELayer* layer,
                         IMEStandaloneTable* table, IJSONObject* out);

// Appends {"name": the "id" of each object of `source` as text, "contents": the object}
// to `target`; elements that are no objects are skipped. Nothing when either is null.
void AddAggregateResources(IJSONArray* source, IJSONArray* target);

// Replaces the member `name` of `out` with `value` (an integer), or drops it when `value` is null.
void ReplaceLongMember(IJSONObject* out, const wchar_t* name, const LONG* value);

// Replaces the member `name` of `out` with the object `value`.
void ReplaceObjectMember(IJSONObject* out, const wchar_t* name, IJSONObject* value);

}  // namespace ovra
