// What a new table or feature class needs at least: the required fields.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/Fields.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Classes tabulon::CLSID_ObjectClassDescription (an object id field "OBJECTID") and
// tabulon::CLSID_FeatureClassDescription (also a polygon shape field "SHAPE" without a
// spatial reference, which the caller sets through the field's IFieldEdit). Each call
// gives new field objects.
struct IObjectClassDescription : IUnknown {
  virtual HRESULT get_RequiredFields(IFields** fields) = 0;

 protected:
  ~IObjectClassDescription() = default;
};
OLE_DECLARE_IID(IObjectClassDescription, "{3F8A1C62-7E4D-4B95-A0D3-9C5B2E6F1A78}");

struct IFeatureClassDescription : IUnknown {
  virtual HRESULT get_ShapeFieldName(BSTR* name) = 0;

 protected:
  ~IFeatureClassDescription() = default;
};
OLE_DECLARE_IID(IFeatureClassDescription, "{D5E9B273-1A6C-4F08-8B3E-7C4D2A9F0E61}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
