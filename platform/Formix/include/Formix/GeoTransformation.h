// Geographic (datum) transformations between two geographic systems, by well-known id.
#pragma once

#include <string>
#include <vector>

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include "Formix/Geometry.h"
#include "Formix/SpatialReference.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace formix {
enum TransformDirection : int {
  kTransformForward = 0,  // from the transformation's first system to its second
  kTransformReverse = 1,
};
}  // namespace formix

struct IGeoTransformation : IUnknown {
  virtual HRESULT get_FactoryCode(LONG* code) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  // The two geographic systems, in the forward direction.
  virtual HRESULT GetSpatialReferences(ISpatialReference** from, ISpatialReference** to) = 0;

 protected:
  ~IGeoTransformation() = default;
};
OLE_DECLARE_IID(IGeoTransformation, "{6E2B9A47-0C3D-4F15-8B7E-2D9A4C1F5E83}");

// The steps of a transformation of this library: one forward step for a transformation by code, the
// steps in order for a composite one.
struct IGeoTransformationSteps : IUnknown {
  virtual HRESULT get_StepCount(LONG* count) = 0;
  // The step's well-known id (0 for a custom one), its text (the WKT of a custom one, else empty) and
  // whether it runs forward.
  virtual HRESULT GetStep(LONG index, LONG* code, BSTR* wkt, VARIANT_BOOL* forward) = 0;

 protected:
  ~IGeoTransformationSteps() = default;
};
OLE_DECLARE_IID(IGeoTransformationSteps, "{B3C51F28-7A94-4E0D-9C62-1D8E5F3A0B47}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace formix {

// The transformation of a code, looked up in the authorities of PROJ's database in their
// order; E_INVALIDARG naming the code when there is none between two geographic systems.
HRESULT CreateGeoTransformation(LONG code, IGeoTransformation** out);

// One step of a composite transformation: a transformation by well-known id, or a custom one by its WKT
// text (either form PROJ reads), run forward or in reverse.
struct GeoTransformationStep {
  LONG code = 0;
  std::wstring wkt;
  bool forward = true;
};

// The steps run one after the other, each between geographic systems, the first's start to the last's
// end (code 0). E_INVALIDARG naming the step that is no geographic transformation, or whose start is not
// where the step before ends.
HRESULT CreateCompositeGeoTransformation(const std::vector<GeoTransformationStep>& steps, IGeoTransformation** out);

// Projects `geometry` in place into `target`, applying `transformation` (of this library)
// between the geographic systems of the two sides in `direction` (TransformDirection);
// a plain projection without a transformation. E_INVALIDARG when the transformation does
// not join the two sides' geographic systems; nothing changes on failure.
HRESULT ProjectWithTransformation(IGeometry* geometry, ISpatialReference* target, IGeoTransformation* transformation,
                                  int direction);

// Puts geographic transformations in force on the calling thread until the scope ends
// (scopes nest; the innermost is asked first): every IGeometry::Project there between two
// spatial references whose geographic systems one of them joins (in either direction)
// applies it instead of PROJ's own choice.
class GeoTransformationScope {
 public:
  explicit GeoTransformationScope(std::vector<ComPtr<IGeoTransformation>> transformations);
  ~GeoTransformationScope();
  GeoTransformationScope(const GeoTransformationScope&) = delete;
  GeoTransformationScope& operator=(const GeoTransformationScope&) = delete;
};

// Projects `geometry` into `target` with the innermost transformation in force that joins
// their geographic systems; false (nothing done) when none does.
bool ProjectWithInstalledTransformation(IGeometry* geometry, ISpatialReference* target, HRESULT* result);

}  // namespace formix
