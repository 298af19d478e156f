// A client's request for a generated renderer: the base symbol and colour ramp every
// definition has (IDataClassificationDef), and either the unique values of up to three
// fields (IUniqueValueDefinition) or class breaks of one numeric field
// (IClassBreaksDefinition: break count, method code, normalization, the interval of the
// standard deviation method). Property holders like the other carto objects.
#pragma once

#include <Qzbase/ValueArrays.h>

#include "Carto/CartoProperties.h"
#include "Carto/ColorRamps.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

#define CARTO_DATA_CLASSIFICATION_DEF_PROPERTIES(X) \
  X(OBJ, BaseSymbol, IUnknown)                      \
  X(OBJ, ColorRamp, IColorRamp)

struct IDataClassificationDef : IUnknown {
  CARTO_DATA_CLASSIFICATION_DEF_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IDataClassificationDef() = default;
};
OLE_DECLARE_IID(IDataClassificationDef, "{5F1D7C32-8A4B-4E29-B6C1-0E93D2A7F580}");

#define CARTO_UNIQUE_VALUE_DEF_PROPERTIES(X) \
  X(OBJ, FieldNames, IStringArray)           \
  X(BSTR, FieldDelimiter, BSTR)

struct IUniqueValueDefinition : IDataClassificationDef {
  CARTO_UNIQUE_VALUE_DEF_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IUniqueValueDefinition() = default;
};
OLE_DECLARE_IID(IUniqueValueDefinition, "{0B0C0EBF-D4B1-4C58-AD55-4679843701D3}");

// ClassificationMethod: 1 equal interval, 2 quantile, 3 standard deviation, 4 geometrical
// interval, any other natural breaks. NormalizationType as IDataNormalization's (4 none,
// the preset).
#define CARTO_CLASS_BREAKS_DEF_PROPERTIES(X) \
  X(BSTR, ClassificationField, BSTR)         \
  X(LONG, BreakCount, LONG)                  \
  X(LONG, ClassificationMethod, LONG)        \
  X(BSTR, NormalizationField, BSTR)          \
  X(LONG, NormalizationType, LONG)           \
  X(DOUBLE, StandardDeviationInterval, double)

struct IClassBreaksDefinition : IDataClassificationDef {
  CARTO_CLASS_BREAKS_DEF_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IClassBreaksDefinition() = default;
};
OLE_DECLARE_IID(IClassBreaksDefinition, "{84603A2C-01D3-47CA-8457-4F0557ED5582}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_UniqueValueDefinition = OLE_GUID("{2D6B8E41-93C7-4A05-8F1E-B4C07A29D356}");
inline constexpr CLSID CLSID_ClassBreaksDefinition = OLE_GUID("{A81F3C57-0E26-4D9B-B7A4-59E2C6D18F03}");
}  // namespace carto
