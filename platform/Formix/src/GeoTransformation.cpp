// Geographic transformations from PROJ's database.
#include "Formix/GeoTransformation.h"

#include <cstdlib>
#include <memory>

#include <proj.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>

#include "Formix/ClassIds.h"
#include "Formix/ErrorReport.h"

namespace formix {
namespace {

struct ContextDeleter {
  void operator()(PJ_CONTEXT* c) const { proj_context_destroy(c); }
};
struct PjDeleter {
  void operator()(PJ* p) const { proj_destroy(p); }
};
using Context = std::unique_ptr<PJ_CONTEXT, ContextDeleter>;
using Pj = std::unique_ptr<PJ, PjDeleter>;

class GeoTransformation final : public QzObject<IGeoTransformation> {
 public:
  GeoTransformation(LONG code, std::wstring name, ComPtr<ISpatialReference> from, ComPtr<ISpatialReference> to)
      : code_(code), name_(std::move(name)), from_(std::move(from)), to_(std::move(to)) {}
  HRESULT get_FactoryCode(LONG* code) override {
    if (!code) return E_POINTER;
    *code = code_;
    return S_OK;
  }
  HRESULT get_Name(BSTR* name) override {
    if (!name) return E_POINTER;
    *name = BString(name_).Detach();
    return S_OK;
  }
  HRESULT GetSpatialReferences(ISpatialReference** from, ISpatialReference** to) override {
    if (!from || !to) return E_POINTER;
    from_.CopyTo(from);
    return to_.CopyTo(to);
  }

 private:
  LONG code_;
  std::wstring name_;
  ComPtr<ISpatialReference> from_, to_;
};

// The geographic system of a CRS of the transformation, by its code.
HRESULT GeographicOf(PJ* crs, ISpatialReferenceFactory2* factory, ISpatialReference** out) {
  Pj owned(crs);
  const char* code = crs ? proj_get_id_code(crs, 0) : nullptr;
  if (!code || proj_get_type(crs) != PJ_TYPE_GEOGRAPHIC_2D_CRS) return E_FAIL;
  return factory->CreateSpatialReference(std::atoi(code), out);
}

}  // namespace

HRESULT CreateGeoTransformation(LONG code, IGeoTransformation** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Context ctx(proj_context_create());
  std::string text = std::to_string(code);
  Pj op;
  for (const char* authority : {"EPSG", "ESRI"}) {
    if (code <= 0 || op) break;
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    op.reset(proj_create_from_database(ctx.get(), authority, text.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr));
  }
  ComPtr<ISpatialReferenceFactory2> factory;
  QzCreateInstance(CLSID_SpatialReferenceEnvironment, nullptr, 23, IID_ISpatialReferenceFactory2, factory.OutVoid());
  ComPtr<ISpatialReference> from, to;
  if (!op || !factory || FAILED(GeographicOf(proj_get_source_crs(ctx.get(), op.get()), factory, &from)) ||
      FAILED(GeographicOf(proj_get_target_crs(ctx.get(), op.get()), factory, &to))) {
    SetErrorInfo(0, nullptr);
    return ReportError(E_INVALIDARG, IID_IGeoTransformation, L"There is no geographic transformation " + std::to_wstring(code) + L".");
  }
  const char* name = proj_get_name(op.get());
  *out = QzMakeObject<GeoTransformation, IGeoTransformation>(code, ole::FromUtf8(name ? name : ""), from, to).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

}  // namespace formix
