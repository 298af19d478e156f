/*
 * Holds the renderer and label classes as counted references; the setters share one helper and the
 * getters another.
 */
#include "wms/MEFeatureLayerDrawingDescription.h"

namespace ovra {
namespace {

template <class I>
void Keep(ComPtr<I>& field, I* value) {
  // Setting the object already held changes nothing.
  if (field.get() == value) return;
  field = ComPtr<I>(value);
}

template <class I>
HRESULT Hand(const ComPtr<I>& field, I** out) {
  if (!out) return E_POINTER;
  *out = field.get();
  // The caller gets a reference of its own and must release it; an unset field gives null with
  // S_OK.
  if (*out) (*out)->AddRef();
  return S_OK;
}

}  // namespace

MEFeatureLayerDrawingDescription::~MEFeatureLayerDrawingDescription() {
  labelClasses_ = nullptr;
  renderer_ = nullptr;
}

HRESULT MEFeatureLayerDrawingDescription::put_Renderer(ICIMRenderer* renderer) {
  Keep(renderer_, renderer);
  return S_OK;
}

HRESULT MEFeatureLayerDrawingDescription::get_Renderer(ICIMRenderer** renderer) { return Hand(renderer_, renderer); }

HRESULT MEFeatureLayerDrawingDescription::put_LabelClasses(IArrayOfCIMLabelClass* labelClasses) {
  Keep(labelClasses_, labelClasses);
  return S_OK;
}

HRESULT MEFeatureLayerDrawingDescription::get_LabelClasses(IArrayOfCIMLabelClass** labelClasses) {
  return Hand(labelClasses_, labelClasses);
}

}  // namespace ovra
