// The JSON serializer of the service's REST resources: built on the stack for one
// request, configured by an option set, writing geometries through its geometry JSON
// converter. This holds the service root document; the layer, symbol and renderer
// writers join it.
#pragma once

#include <Formix/Geometry.h>
#include <Formix/JSONConverterGeometry.h>
#include <Formix/SpatialReference.h>
#include <Qzbase/BString.h>
#include <Qzbase/IJSONObject.h>
#include <Qzbase/PropertySet.h>
#include <ole/comptr.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

class JSONSerializerRendix {
 public:
  JSONSerializerRendix();
  JSONSerializerRendix(const JSONSerializerRendix&) = delete;
  JSONSerializerRendix& operator=(const JSONSerializerRendix&) = delete;

  // Holds on to the set and reads "TARGETCIMVERSION" (text) and "WriteCIMSybolsToWebmaps"
  // (true only for -1) from it now.
  HRESULT SetOptions(IPropertySet* options);
  const BString& TargetCimVersion() const { return targetCimVersion_; }
  bool WriteCimSymbols() const { return writeCimSymbols_; }
  IJSONConverterGeometry* GeometryConverter() const { return geometry_.get(); }

  // The envelope's members (precision -1, with its spatial reference) into `into`.
  HRESULT WriteEnvelope(IEnvelope* envelope, IJSONObject* into) const;
  // The spatial reference's members into `into`.
  HRESULT WriteSpatialReference(ISpatialReference* reference, IJSONObject* into) const;

  // The service root document of the instance's map, appended to `out`: names and
  // description, layer and table summaries, spatial reference and extents, units,
  // formats, the capability list unchanged and the fixed feature flags. E_INVALIDARG
  // without an instance or object; E_FAIL when the map cannot be described.
  HRESULT QueryJSONMapService(Osmirex* object, ServiceInstance* instance, const wchar_t* capabilities,
                              IJSONObject* out) const;

 private:
  ComPtr<IPropertySet> options_;
  BString targetCimVersion_;
  bool writeCimSymbols_ = false;
  ComPtr<IJSONConverterGeometry> geometry_;
};

// The unit keyword of a map unit code ("ovraMeters", "ovraDecimalDegrees" ...).
const wchar_t* UnitKeyword(long code);

}  // namespace ovra
