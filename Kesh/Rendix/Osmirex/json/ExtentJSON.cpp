// The map's full extent and a layer's "extent".
#include <Qzbase/String.h>
#include <Servimo/AutoInstallGeoTransformations.h>
#include <Tabulon/Table.h>

#include "json/JSONSerializerRendix.h"
#include "json/LiteralNames.h"

namespace ovra {
namespace {

// Works out extents for two callers: the full extent of a map, and the "extent" member in a
// layer's JSON. QueryMapFullExtent takes either the union of the layers or the extent stored in
// the map definition, and falls back to the map's own full extent when that yields nothing usable.
// QueryJSONExtent reads one layer through the same LayerExtent helper, projects the envelope and
// passes it to WriteEnvelopeWithReference, which needs geometry_ to be set.
bool IsEmptyEnvelope(IEnvelope* envelope) {
  VARIANT_BOOL empty = VARIANT_TRUE;
  // A null pointer, a failed call and an untouched flag count as empty; an explicit VARIANT_FALSE
  // is needed to pass.
  return !envelope || FAILED(envelope->get_IsEmpty(&empty)) || empty != VARIANT_FALSE;
}

// The data extent of a feature layer's class, else the layer's own extent.
HRESULT LayerExtent(IMELayer* layer, ComPtr<IEnvelope>& extent) {
  ComPtr<IFeatureClass> featureClass;
  // Compared with S_OK, so S_FALSE also falls through to the layer's own extent.
  if (layer->get_FeatureClass(&featureClass) == S_OK && featureClass) {
    if (ComPtr<IGeoDataset> dataset = featureClass.As<IGeoDataset>()) return dataset->get_Extent(&extent);
  }
  return layer->get_Extent(&extent);
}

}  // namespace

HRESULT JSONSerializerRendix::QueryMapFullExtent(IMEMap* map, IEnvelope** extent, bool unionOfLayers) const {
  if (!map || !extent) return S_OK;
  // The map's datum transformations stay in force for every projection below.
  ComPtr<ICIMMapDefinition> definition;
  map->get_MapDefinition(&definition);
  AutoInstallGeoTransformations transformations(definition.get());
  ComPtr<IEnvelope> result;
  if (unionOfLayers) {
    ComPtr<ISpatialReference> reference;
    map->get_SpatialReference(&reference);
    ComPtr<IMELayerContainer> container;
    ComPtr<IEnumMELayer> layers;
    if (FAILED(container.QueryFrom(map)) ||
        FAILED(container->GetLayers(&ole::iid_of<IMELayer>(), VARIANT_TRUE, &layers)) || !layers)
      return E_FAIL;
    ComPtr<IMELayer> layer;
    while (layers->Next(&layer) == S_OK && layer) {
      ComPtr<IEnvelope> own;
      if (SUCCEEDED(LayerExtent(layer, own)) && own && !IsEmptyEnvelope(own)) {
        ComPtr<IEnvelope> copy;
        if (SUCCEEDED(own->get_Envelope(&copy)) && copy) {
          if (reference) copy->Project(reference);
          // The first usable layer seeds the result and later ones widen it: x ranges 0 to 10 and
          // 5 to 20 give 0 to 20.
          if (!result)
            result = copy;
          else
            result->Union(copy);
        }
      }
      layer = nullptr;
    }
  } else {
    // The full extent the map definition sets for itself.
    BString text;
    ComPtr<IGeometry> geometry;
    if (definition && geometry_ && definition->get_CustomFullExtent(text.Out()) == S_OK && !text.IsEmpty() &&
        SUCCEEDED(geometry_->ReadGeometryText(text, &geometry)) && geometry) {
      result = geometry.As<IEnvelope>();
      ComPtr<ISpatialReference> own, reference;
      // An envelope parsed without a spatial reference is taken to be in the map's coordinates, so
      // the reference is attached and the numbers stay as they are.
      if (result && (result->get_SpatialReference(&own) != S_OK || !own) &&
          SUCCEEDED(map->get_SpatialReference(&reference)) && reference)
        result->putref_SpatialReference(reference);
    }
  }
  // Reached with null when no layer contributed, or when the stored text was missing, unreadable
  // or not an envelope.
  if (IsEmptyEnvelope(result)) {
    result = nullptr;
    map->get_FullExtent(&result);
  }
  // The caller takes over the reference. With no extent found, *extent is left untouched and the
  // answer is still S_OK, so callers must set it to null first and test it.
  if (result) *extent = result.Detach();
  return S_OK;
}

HRESULT JSONSerializerRendix::QueryJSONExtent(IJSONObject* out, IMELayer* layer, ISpatialReference* reference) const {
  if (!out || !layer) return S_FALSE;
  const LiteralBSTR name(L"extent");
  VARIANT_BOOL has = VARIANT_FALSE;
  // Drops an earlier "extent" so that a repeated call replaces the member.
  if (SUCCEEDED(out->HasMember(name, &has)) && has == VARIANT_TRUE) out->RemoveProperty(name);
  ComPtr<IEnvelope> own;
  const HRESULT read = LayerExtent(layer, own);
  if (FAILED(read)) return read;
  ComPtr<IEnvelope> extent;
  if (own && FAILED(own->get_Envelope(&extent))) extent = nullptr;
  if (extent && reference) extent->Project(reference);
  ComPtr<IJSONObject> member;
  // Created even without an envelope or reference; the member then stays an empty object.
  out->CreateMemberObject(name, &member);
  if (extent && reference && member) WriteEnvelopeWithReference(extent, reference, member);
  return read;
}

HRESULT JSONSerializerRendix::WriteEnvelopeWithReference(IEnvelope* envelope, ISpatialReference* reference,
                                                         IJSONObject* into) const {
  if (!envelope || !reference || !into) return E_INVALIDARG;
  if (!geometry_) return E_FAIL;
  ComPtr<IJSONObject> json;
  HRESULT hr = geometry_->QueryJSONGeometry(envelope, -1, &json);
  if (FAILED(hr) || !json) return FAILED(hr) ? hr : E_FAIL;
  const LiteralBSTR srName(L"spatialReference");
  LONG count = 0;
  json->GetMemberCount(&count);
  for (LONG i = 0; i < count; ++i) {
    BString name;
    VARIANT value;
    VariantInit(&value);
    // The geometry's own "spatialReference" is skipped in whatever letter case, because
    // WriteSpatialReference supplies that member below.
    if (SUCCEEDED(json->GetMemberAt(i, name.Out(), &value)) && QzCompareNoCase(name.c_str(), L"spatialReference") != 0)
      into->AddVariant(name, value);
    VariantClear(&value);
  }
  ComPtr<IJSONObject> sr;
  if (FAILED(hr = into->CreateMemberObject(srName, &sr)) || !sr) return FAILED(hr) ? hr : E_FAIL;
  return WriteSpatialReference(reference, sr);
}

}  // namespace ovra
