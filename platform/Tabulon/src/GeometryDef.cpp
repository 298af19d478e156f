// Geometry definitions of new geometry fields.
#include "Tabulon/GeometryDef.h"

#include <Formix/ErrorReport.h>
#include <Formix/GeometryTypes.h>
#include <Qzbase/QzObject.h>

#include "FieldsInternal.h"

namespace tabulon {
namespace {

// Collects the shape settings of a field being defined. The setters change only this object;
// ApplyGeometryDef later carries the values into a FieldInfo through CopyInto.
class GeometryDef final : public QzObject<IGeometryDef, IGeometryDefEdit, IGeometryDefGrid> {
 public:
  HRESULT get_HasZ(VARIANT_BOOL* v) override { return Out(v, hasZ_ ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT get_HasM(VARIANT_BOOL* v) override { return Out(v, hasM_ ? VARIANT_TRUE : VARIANT_FALSE); }
  HRESULT put_GeometryType(LONG type) override {
    // Multipatch is tested apart from the others because its code does not lie in the run from
    // null to envelope. A refused type leaves the stored one unchanged.
    if ((type < formix::kGeometryNull || type > formix::kGeometryEnvelope) && type != formix::kGeometryMultiPatch)
      return formix::ReportError(E_INVALIDARG, IID_IGeometryDefEdit,
                                 L"Unknown geometry type " + std::to_wstring(type) + L".", L"Tabulon");
    type_ = type;
    return S_OK;
  }
  HRESULT putref_SpatialReference(ISpatialReference* sr) override {
    sr_ = sr;
    return S_OK;
  }
  HRESULT put_HasZ(VARIANT_BOOL v) override {
    // Anything but VARIANT_FALSE counts as true, so 1 sets the flag just as VARIANT_TRUE (-1)
    // does.
    hasZ_ = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT put_HasM(VARIANT_BOOL v) override {
    hasM_ = v != VARIANT_FALSE;
    return S_OK;
  }
  HRESULT get_GridCount(LONG* count) override { return Out(count, gridCount_); }
  HRESULT put_GridCount(LONG count) override {
    // Checked before storing: 0 and 3 pass, while -1 and 4 are reported and the old count stays.
    if (count < 0 || count > 3)
      return formix::ReportError(E_INVALIDARG, IID_IGeometryDefGrid,
                                 L"A spatial index grid has 0 to 3 levels, not " + std::to_wstring(count) + L".",
                                 L"Tabulon");
    gridCount_ = count;
    return S_OK;
  }

  void CopyInto(FieldInfo* info) const {
    info->geometryType = type_;
    info->sr = sr_;
    info->hasZ = hasZ_;
    info->hasM = hasM_;
  }

 private:
  template <class T>
  static HRESULT Out(T* out, T v) {
    if (!out) return E_POINTER;
    *out = v;
    return S_OK;
  }
  LONG type_ = formix::kGeometryNull;
  ComPtr<ISpatialReference> sr_;
  bool hasZ_ = false, hasM_ = false;
  LONG gridCount_ = 0;
};

QZ_REGISTER_CLASS(GeometryDef, "{CF23A53A-0E77-495E-8981-EBEC5A3AD70E}");

}  // namespace

HRESULT ApplyGeometryDef(IGeometryDef* definition, FieldInfo* info) {
  if (!definition || !info) return E_POINTER;
  // Only this class offers CopyInto, which also passes on the type and spatial reference. Other
  // implementations are asked for their Z and M flags through the interface.
  if (auto* own = dynamic_cast<GeometryDef*>(definition)) {
    own->CopyInto(info);
  } else {
    VARIANT_BOOL z = VARIANT_FALSE, m = VARIANT_FALSE;
    // Both flags are read before info is touched, so a failing getter leaves it as it was.
    HRESULT hr = definition->get_HasZ(&z);
    if (SUCCEEDED(hr)) hr = definition->get_HasM(&m);
    if (FAILED(hr)) return hr;
    info->hasZ = z != VARIANT_FALSE;
    info->hasM = m != VARIANT_FALSE;
  }
  info->type = kFieldGeometry;
  return S_OK;
}

}  // namespace tabulon
