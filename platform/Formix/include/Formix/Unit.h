// The unit of a spatial reference's coordinates: a linear unit for a projected system, an
// angular unit for a geographic one, as PROJ describes it.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IUnit : IUnknown {
  // The unit's code in the database authority (9001 metre, 9002 foot, 9122 degree); 0
  // when the unit has none.
  virtual HRESULT get_FactoryCode(LONG* code) = 0;
  virtual HRESULT get_Name(BSTR* name) = 0;
  // Meters per unit for a linear unit, radians per unit for an angular one.
  virtual HRESULT get_ConversionFactor(double* factor) = 0;

 protected:
  ~IUnit() = default;
};
OLE_DECLARE_IID(IUnit, "{3D1D6A2C-8E0B-4F7A-9C55-6B2E41A0D7F3}");

// Offered by spatial references: their coordinate unit, S_FALSE and null for references
// neither projected nor geographic (the unknown coordinate system among them).
struct ISpatialReferenceUnit : IUnknown {
  virtual HRESULT get_CoordinateUnit(IUnit** unit) = 0;

 protected:
  ~ISpatialReferenceUnit() = default;
};
OLE_DECLARE_IID(ISpatialReferenceUnit, "{8A4C07E5-2F61-4B9D-A3E8-51C0D96B7E24}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace formix {
// A unit of the given code (0 for none), name and conversion factor.
ComPtr<IUnit> MakeUnit(LONG code, const wchar_t* name, double factor);
}  // namespace formix
