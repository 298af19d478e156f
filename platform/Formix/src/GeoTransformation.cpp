// Geographic transformations from PROJ's database.
#include "Formix/GeoTransformation.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <cpl_error.h>

#include <proj.h>

#include <Qzbase/BString.h>
#include <Qzbase/ClassRegistry.h>
#include <Qzbase/QzObject.h>

#include "Formix/ClassIds.h"
#include "Formix/ErrorReport.h"
#include "Formix/OgrBridge.h"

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
  GeoTransformation(LONG code, std::string authority, std::wstring name, ComPtr<ISpatialReference> from,
                    ComPtr<ISpatialReference> to)
      : code_(code), authority_(std::move(authority)), name_(std::move(name)), from_(std::move(from)), to_(std::move(to)) {}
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
  const std::string& Authority() const { return authority_; }
  LONG Code() const { return code_; }

 private:
  LONG code_;
  std::string authority_;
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

// Runs a PROJ operation on longitude/latitude degrees, forward or in reverse.
class OperationTransform final : public OGRCoordinateTransformation {
 public:
  OperationTransform(Context ctx, Pj op, PJ_DIRECTION direction, const OGRSpatialReference* from,
                     const OGRSpatialReference* to)
      : ctx_(std::move(ctx)), op_(std::move(op)), direction_(direction), from_(from->Clone()), to_(to->Clone()) {}
  ~OperationTransform() override {
    from_->Release();
    to_->Release();
  }
  OGRSpatialReference* GetSourceCS() override { return from_; }
  OGRSpatialReference* GetTargetCS() override { return to_; }
  int Transform(int count, double* x, double* y, double* z, double* t, int* success) override {
    bool all = true;
    for (int i = 0; i < count; ++i) {
      PJ_COORD c = proj_coord(x[i], y[i], z ? z[i] : 0.0, t ? t[i] : HUGE_VAL);
      PJ_COORD r = proj_trans(op_.get(), direction_, c);
      const bool ok = r.xyzt.x != HUGE_VAL && std::isfinite(r.xyzt.x) && std::isfinite(r.xyzt.y);
      if (ok) {
        x[i] = r.xyzt.x;
        y[i] = r.xyzt.y;
        if (z) z[i] = r.xyzt.z;
      }
      if (success) success[i] = ok;
      all = all && ok;
    }
    return all;
  }
  int TransformWithErrorCodes(int count, double* x, double* y, double* z, double* t, int* errors) override {
    std::vector<int> success(static_cast<size_t>(count > 0 ? count : 0));
    int all = Transform(count, x, y, z, t, success.data());
    if (errors)
      for (int i = 0; i < count; ++i) errors[i] = success[size_t(i)] ? 0 : 1;
    return all;
  }
  OGRCoordinateTransformation* Clone() const override { return nullptr; }
  OGRCoordinateTransformation* GetInverse() const override { return nullptr; }

 private:
  Context ctx_;
  Pj op_;
  PJ_DIRECTION direction_;
  OGRSpatialReference* from_;
  OGRSpatialReference* to_;
};

// Transforms `geometry` from `from` to `to` with OGR; nothing to do for the same system.
bool Reproject(OGRGeometry* geometry, const OGRSpatialReference* from, const OGRSpatialReference* to) {
  if (from == to || from->IsSame(to)) return true;
  std::unique_ptr<OGRCoordinateTransformation> ct(OGRCreateCoordinateTransformation(from, to));
  if (!ct) return false;
  CPLPushErrorHandler(CPLQuietErrorHandler);
  OGRErr err = geometry->transform(ct.get());
  CPLPopErrorHandler();
  return err == OGRERR_NONE;
}

}  // namespace

HRESULT ProjectWithTransformation(IGeometry* geometry, ISpatialReference* target, IGeoTransformation* transformation,
                                  int direction) {
  if (!geometry || !target) return E_POINTER;
  if (!transformation) return geometry->Project(target);
  auto* own = dynamic_cast<GeoTransformation*>(transformation);
  if (!own) return ReportError(E_INVALIDARG, IID_IGeoTransformation, L"The transformation is not one of this library.");
  if (direction != kTransformForward && direction != kTransformReverse)
    return ReportError(E_INVALIDARG, IID_IGeoTransformation, L"Unknown transformation direction.");
  ComPtr<ISpatialReference> source, first, second;
  geometry->get_SpatialReference(&source);
  own->GetSpatialReferences(&first, &second);
  if (direction == kTransformReverse) std::swap(first, second);
  const OGRSpatialReference* from = GetOgrSpatialReference(source);
  const OGRSpatialReference* to = GetOgrSpatialReference(target);
  const OGRSpatialReference* start = GetOgrSpatialReference(first);
  const OGRSpatialReference* end = GetOgrSpatialReference(second);
  if (!from || !to || !start || !end)
    return ReportError(E_FAIL, IID_IGeometry, L"Projection needs two known coordinate systems.");
  // The transformation joins the geographic systems of the two sides.
  std::unique_ptr<OGRSpatialReference> fromGeographic(from->CloneGeogCS()), toGeographic(to->CloneGeogCS());
  if (!fromGeographic || !toGeographic || !fromGeographic->IsSameGeogCS(start) || !toGeographic->IsSameGeogCS(end))
    return ReportError(E_INVALIDARG, IID_IGeoTransformation,
                       L"The transformation does not join the geographic systems of the two spatial references.");

  VARIANT_BOOL empty = VARIANT_TRUE;
  geometry->get_IsEmpty(&empty);
  std::unique_ptr<OGRGeometry> copy = CloneOgrGeometry(geometry);
  if (empty || !copy) {
    if (!empty) return ReportError(E_INVALIDARG, IID_IGeometry, L"The geometry is not a geometry of this library.");
    return geometry->putref_SpatialReference(target);
  }
  LONG type = kGeometryNull;
  geometry->get_GeometryType(&type);
  if (type == kGeometryEnvelope) {
    OGREnvelope e;
    copy->getEnvelope(&e);
    copy->segmentize(std::max(e.MaxX - e.MinX, e.MaxY - e.MinY) / 32.0);
  }

  Context ctx(proj_context_create());
  if (!ctx) return E_OUTOFMEMORY;
  proj_log_level(ctx.get(), PJ_LOG_NONE);
  const std::string code = std::to_string(own->Code());
  Pj op(proj_create_from_database(ctx.get(), own->Authority().c_str(), code.c_str(), PJ_CATEGORY_COORDINATE_OPERATION,
                                  0, nullptr));
  Pj normalized(op ? proj_normalize_for_visualization(ctx.get(), op.get()) : nullptr);
  if (!normalized)
    return ReportError(E_FAIL, IID_IGeoTransformation,
                       L"The transformation " + std::to_wstring(own->Code()) + L" cannot be applied.");
  OperationTransform datum(std::move(ctx), std::move(normalized), direction == kTransformReverse ? PJ_INV : PJ_FWD,
                           start, end);
  CPLPushErrorHandler(CPLQuietErrorHandler);
  bool done = Reproject(copy.get(), from, start) && copy->transform(&datum) == OGRERR_NONE &&
              Reproject(copy.get(), end, to);
  CPLPopErrorHandler();
  if (!done) return ReportError(E_FAIL, IID_IGeometry, L"The geometry cannot be projected into the target system.");
  if (type == kGeometryEnvelope) {
    ComPtr<IEnvelope> envelope;
    if (FAILED(envelope.QueryFrom(geometry))) return E_FAIL;
    OGREnvelope e;
    copy->getEnvelope(&e);
    HRESULT hr = envelope->PutCoords(e.MinX, e.MinY, e.MaxX, e.MaxY);
    return FAILED(hr) ? hr : geometry->putref_SpatialReference(target);
  }
  return ReplaceOgrGeometry(geometry, &copy, target)
             ? S_OK
             : ReportError(E_FAIL, IID_IGeometry, L"The projected geometry cannot be stored.");
}

HRESULT CreateGeoTransformation(LONG code, IGeoTransformation** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  Context ctx(proj_context_create());
  std::string text = std::to_string(code);
  Pj op;
  std::string authority;
  for (const std::string& a : DatabaseAuthorities()) {
    if (!ctx || code <= 0 || op) break;
    proj_log_level(ctx.get(), PJ_LOG_NONE);
    op.reset(proj_create_from_database(ctx.get(), a.c_str(), text.c_str(), PJ_CATEGORY_COORDINATE_OPERATION, 0, nullptr));
    if (op) authority = a;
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
  *out = QzMakeObject<GeoTransformation, IGeoTransformation>(code, authority, ole::FromUtf8(name ? name : ""), from, to).Detach();
  return *out ? S_OK : E_OUTOFMEMORY;
}

namespace {

// The transformations in force on this thread, one list per open scope.
thread_local std::vector<std::vector<ComPtr<IGeoTransformation>>> installed;

}  // namespace

GeoTransformationScope::GeoTransformationScope(std::vector<ComPtr<IGeoTransformation>> transformations) {
  installed.push_back(std::move(transformations));
}

GeoTransformationScope::~GeoTransformationScope() { installed.pop_back(); }

bool ProjectWithInstalledTransformation(IGeometry* geometry, ISpatialReference* target, HRESULT* result) {
  if (installed.empty() || !geometry || !target) return false;
  ComPtr<ISpatialReference> source;
  geometry->get_SpatialReference(&source);
  const OGRSpatialReference* from = GetOgrSpatialReference(source);
  const OGRSpatialReference* to = GetOgrSpatialReference(target);
  if (!from || !to) return false;
  std::unique_ptr<OGRSpatialReference> fromGeographic(from->CloneGeogCS()), toGeographic(to->CloneGeogCS());
  if (!fromGeographic || !toGeographic || fromGeographic->IsSameGeogCS(toGeographic.get())) return false;
  for (auto scope = installed.rbegin(); scope != installed.rend(); ++scope)
    for (const ComPtr<IGeoTransformation>& transformation : *scope) {
      ComPtr<ISpatialReference> first, second;
      if (!transformation || FAILED(transformation->GetSpatialReferences(&first, &second))) continue;
      const OGRSpatialReference* start = GetOgrSpatialReference(first);
      const OGRSpatialReference* end = GetOgrSpatialReference(second);
      if (!start || !end) continue;
      int direction = -1;
      if (fromGeographic->IsSameGeogCS(start) && toGeographic->IsSameGeogCS(end)) direction = kTransformForward;
      if (fromGeographic->IsSameGeogCS(end) && toGeographic->IsSameGeogCS(start)) direction = kTransformReverse;
      if (direction < 0) continue;
      *result = ProjectWithTransformation(geometry, target, transformation.get(), direction);
      return true;
    }
  return false;
}

}  // namespace formix
