/*
 * Builds a property set that turns on four named options for JSON output and passes its reference
 * to the caller, leaving null when the set cannot be created.
 */
#include "operations/JsonSerializationOptions.h"

#include <Qzbase/BString.h>

#include "frame/TypedCreators.h"

namespace ovra {

void CreateJSONSerializationOptions(IPropertySet** options) {
  if (!options) return;
  *options = nullptr;
  ComPtr<IPropertySet> set = CreateAs<IPropertySet>(CLSID_PropertySet);
  if (!set) return;
  static const wchar_t* const kNames[] = {L"densifyCurves", L"vectorizeCharacterMarker", L"convertColorsToRGB",
                                          L"SkipSpatialRef"};
  VARIANT on;
  VariantInit(&on);
  on.vt = VT_BOOL;
  on.boolVal = VARIANT_TRUE;
  for (const wchar_t* name : kNames) {
    BString text(name);
    // This failure leaves as a thrown HRESULT, with the caller's pointer still null.
    if (!text) throw HRESULT(E_OUTOFMEMORY);
    set->SetProperty(text, on);
  }
  *options = set.Detach();
}

}  // namespace ovra
