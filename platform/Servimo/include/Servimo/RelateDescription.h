// The engine's description of a related-records query: which fields of the related rows,
// which of them, and in what form.
#pragma once

#include <cstdint>

#include <Qzbase/String.h>
#include <ole/comptr.h>
#include <ole/oleauto.h>

struct RelateDescription {
  String outFields;         // "*", or names separated by commas; empty: the display field
  String whereClause;       // on the related rows
  ComPtr<IUnknown> outputSpatialReference;  // ISpatialReference; null: the data's
  ComPtr<IUnknown> datumTransformation;
  ComPtr<IUnknown> dateFields;              // IStringArray
  int32_t resultFormat = 0;  // the related rows as JSON: 0 in the text, 1 as bytes, 2 both
  VARIANT_BOOL returnGeometry = VARIANT_FALSE;
  ComPtr<IUnknown> resultOptions;
  ComPtr<IUnknown> timeZone;
  int32_t returnZM = 0;                     // 1: Z, 2: M (2D data has neither)
  VARIANT_BOOL returnTrueCurves = VARIANT_FALSE;
};
