/*
 * Creates one geometry converter per serializer and uses it to write envelopes, spatial references
 * and units into objects the caller supplies. The constructor configures the converter once, and
 * the const writers share it afterwards. Envelopes and spatial references come back as separate
 * objects whose members are copied over, while a unit is written straight into the target.
 */
#include "json/JSONSerializerRendix.h"

#include <Carto/ServiceDescription.h>
#include <Formix/ClassIds.h>
#include <Formix/JSONConverterOptions.h>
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
  // Stops at the first failure; members copied before it stay in the target.
  for (LONG i = 0; SUCCEEDED(hr) && i < count; ++i) {
    BString name;
    Variant value;
    if (SUCCEEDED(hr = from->GetMemberAt(i, name.Out(), &value))) hr = into->AddVariant(name, value);
  }
  return hr;
}

}  // namespace

const wchar_t* UnitKeyword(long code) {
  static const wchar_t* const kUnits[] = {
      L"ovraUnknownUnits", L"ovraInches",      L"ovraPoints",      L"ovraFeet",       L"ovraYards",
      L"ovraMiles",        L"ovraNauticalMiles", L"ovraMillimeters", L"ovraCentimeters", L"ovraMeters",
      L"ovraKilometers",   L"ovraDecimalDegrees", L"ovraDecimeters"};
  // Code 9 gives "ovraMeters"; -1 and 13 lie outside the thirteen entries and give the unknown
  // keyword.
  return code >= 0 && code < static_cast<long>(std::size(kUnits)) ? kUnits[code] : kUnits[0];
}

JSONSerializerRendix::JSONSerializerRendix()
    : geometry_(CreateAs<IJSONConverterGeometry>(formix::CLSID_GeometryJSONConverter)) {
  // Spatial references are written with their tolerances, origins and resolutions.
  ComPtr<IPropertySet> options = CreateAs<IPropertySet>(CLSID_PropertySet);
  Variant flag;
  flag.vt = VT_I2;
  flag.iVal = -1;
  // Without the option set the converter is kept as created, so the writers still work but with
  // its default settings.
  if (!options || FAILED(options->SetProperty(BString(L"writeSpatialRefParams"), flag))) return;
  if (ComPtr<IJSONConverterGdb> converter = geometry_.As<IJSONConverterGdb>()) converter->Init(nullptr, options);
}

HRESULT JSONSerializerRendix::WriteEnvelope(IEnvelope* envelope, IJSONObject* into) const {
  if (!envelope || !into) return E_INVALIDARG;
  if (!geometry_) return E_FAIL;
  ComPtr<IJSONObject> json;
  HRESULT hr = geometry_->QueryJSONGeometry(envelope, -1, &json);
  // A call that succeeds without handing out an object counts as E_FAIL, so S_OK means the members
  // were copied.
  return FAILED(hr) ? hr : json ? CopyMembers(json, into) : E_FAIL;
}

HRESULT JSONSerializerRendix::WriteSpatialReference(ISpatialReference* reference, IJSONObject* into) const {
  if (!reference || !into) return E_INVALIDARG;
  if (!geometry_) return E_FAIL;
  ComPtr<IJSONObject> json;
  HRESULT hr = geometry_->QueryJSONSpatialReference(reference, &json);
  return FAILED(hr) ? hr : json ? CopyMembers(json, into) : E_FAIL;
}

HRESULT JSONSerializerRendix::WriteUnit(IUnit* unit, IJSONObject* into) const {
  if (!unit || !into) return E_INVALIDARG;
  ComPtr<IJSONConverterUnit> writer = geometry_.As<IJSONConverterUnit>();
  return writer ? writer->WriteUnit(unit, into) : E_FAIL;
}


}  // namespace ovra
