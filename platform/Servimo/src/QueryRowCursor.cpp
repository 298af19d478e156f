#include "QueryRowCursor.h"

namespace servimo {

HRESULT QueryRowCursor::NextRow(IRow** row) {
  HRESULT hr = rows_->NextRow(row);
  if (hr != S_OK || !*row) return hr;
  ++handed_;
  if (!transformation_ && !shapes_.ChangesShapes()) return S_OK;
  ComPtr<IFeature> feature = ComPtr<IRow>(*row).As<IFeature>();
  ComPtr<IGeometry> shape;
  if (!feature || feature->get_Shape(&shape) != S_OK || !shape) return S_OK;
  // The row's own shape object: changed in place, so every reader of the row sees it.
  hr = transformation_ ? formix::ProjectWithTransformation(shape, target_, transformation_, direction_) : S_OK;
  if (SUCCEEDED(hr)) hr = shapes_.Apply(shape);
  if (FAILED(hr)) {
    (*row)->Release();
    *row = nullptr;
  }
  return hr;
}

}  // namespace servimo
