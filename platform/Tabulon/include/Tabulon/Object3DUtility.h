// The 3D object utility: recognises the feature classes that hold 3D objects and the
// tables that serve the layers drawing them. The stand-in's convention: a dataset whose
// name ends with "_3DObjects" (any letter case); a feature class also needs the
// multipatch shape type.
#pragma once

#include <ole/unknown.h>

#include "Tabulon/Table.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct I3DObjectUtility : IUnknown {
  // E_POINTER without `result`; a null table or one without a dataset name is no 3D object
  // table (false, S_OK).
  virtual HRESULT IsObject3DTable(ITable* table, VARIANT_BOOL* result) = 0;
  virtual HRESULT IsObject3DFeatureClass(IFeatureClass* featureClass, VARIANT_BOOL* result) = 0;

 protected:
  ~I3DObjectUtility() = default;
};
OLE_DECLARE_IID(I3DObjectUtility, "{4B1E9A36-2C7D-4F85-9E0B-6A3D5C8F1E72}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
