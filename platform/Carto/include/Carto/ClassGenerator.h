// The class generator: reads a table's rows (those of a query filter) and gives the unique
// values of up to three fields, or class breaks of one numeric field by one of the
// classification methods (Classifiers.h), each class with a label made with a number
// format. Settings: SortValues (unique values in ascending order, numbers by value, else
// in the order met), IncludeNulls (a null value is a value "<Null>"; else rows with a
// null are left out), SampleLimit (the most rows read, 0 all) and
// DeviationInterval (the standard deviation method's class width in deviations).
#pragma once

#include <Qzbase/ServerEnvironment.h>
#include <Qzbase/ValueArrays.h>
#include <Tabulon/QueryFilter.h>
#include <Tabulon/Table.h>

#include "Carto/CartoProperties.h"
#include "Carto/NumberFormat.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Count: the rows holding the value.
#define CARTO_UNIQUE_VALUE_ITEM_PROPERTIES(X) \
  X(BSTR, Value, BSTR)                        \
  X(BSTR, Label, BSTR)                        \
  X(BSTR, Description, BSTR)                  \
  X(LONG, Count, LONG)

struct IUniqueValueItem : IUnknown {
  CARTO_UNIQUE_VALUE_ITEM_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IUniqueValueItem() = default;
};
OLE_DECLARE_IID(IUniqueValueItem, "{6C03A9E5-71D2-4B8F-9A46-E85B1F0C3D27}");
CARTO_DECLARE_LIST(IUniqueValueItems, IUniqueValueItem)
OLE_DECLARE_IID(IUniqueValueItems, "{B2E85D14-3F6A-47C9-8D01-5A9C7E2F46B3}");

#define CARTO_CLASS_BREAK_ITEM_PROPERTIES(X) \
  X(DOUBLE, LowerBound, double)              \
  X(DOUBLE, UpperBound, double)              \
  X(BSTR, Label, BSTR)                       \
  X(BSTR, Description, BSTR)

struct IClassBreakItem : IUnknown {
  CARTO_CLASS_BREAK_ITEM_PROPERTIES(CARTO_DECLARE)

 protected:
  ~IClassBreakItem() = default;
};
OLE_DECLARE_IID(IClassBreakItem, "{E49A0C73-58B1-4D26-A3F8-17C6D2B9E05A}");
CARTO_DECLARE_LIST(IClassBreakItems, IClassBreakItem)
OLE_DECLARE_IID(IClassBreakItems, "{19D7F4B8-C260-4E3A-B5D9-0A8E63C1F724}");

#define CARTO_CLASS_GENERATOR_PROPERTIES(X) \
  X(BOOL, SortValues, long)                 \
  X(BOOL, IncludeNulls, long)               \
  X(LONG, SampleLimit, LONG)                \
  X(DOUBLE, DeviationInterval, double)

struct IClassGenerator : IUnknown {
  CARTO_CLASS_GENERATOR_PROPERTIES(CARTO_DECLARE)
  // The values of `fields` (1 to 3 names of the table) joined by `delimiter`, labelled
  // with themselves. Numbers are written in the C locale's shortest form, dates as
  // "YYYY-MM-DD hh:mm:ss". E_POINTER without `table`, `fields` or `result`; E_INVALIDARG
  // for 0 or more than 3 fields, a field the table lacks or one of a type without values
  // (geometry, blob, raster, XML); the table's search failure.
  virtual HRESULT UniqueValues(ITable* table, IQueryFilter* filter, IStringArray* fields, BSTR delimiter,
                               IUniqueValueItems** result) = 0;
  // Classes of the numeric `field` (types 0-3) normalized by `normalizationType` (0 by
  // `normalizationField`, of types 0-3 or a big integer, rows whose divisor is 0 or null left out; 1 by the decimal
  // logarithm, values not above 0 left out; 2 percent of the total; 4 none) into
  // `*breakCount` classes by the method whose class id `method` holds (the ids of
  // RendererParts.h; the standard deviation method takes DeviationInterval and ignores
  // the count). `*breakCount` gets the number of classes made. Labels "lower - upper"
  // (the standard deviation method's in deviations from the mean) with `labelFormat`
  // (null: the shortest form). E_POINTER without table, field, method, count or result;
  // E_INVALIDARG for a field that is not numeric or missing, another normalization type,
  // a count below 1 or above 256 (other than for the standard deviation method), an
  // unknown method;
  // E_FAIL when no value is left to classify or the method makes no classes.
  virtual HRESULT ClassBreaks(ITable* table, IQueryFilter* filter, BSTR field, BSTR normalizationField,
                              LONG normalizationType, IUID* method, INumberFormat* labelFormat, LONG* breakCount,
                              IClassBreakItems** result) = 0;
  // Of the last classification: the smallest value classified, and the total of the
  // field (before normalization) that percent-of-total normalization divides by (0 for
  // the other types).
  virtual HRESULT get_Minimum(double* value) = 0;
  virtual HRESULT get_NormalizationTotal(double* value) = 0;

 protected:
  ~IClassGenerator() = default;
};
OLE_DECLARE_IID(IClassGenerator, "{5506B5F9-D423-4046-B6E1-EE9620E9AE8E}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_ClassGenerator = OLE_GUID("{0ED217FE-09FF-4C4C-BF78-F89333D2592F}");
inline constexpr CLSID CLSID_UniqueValueItem = OLE_GUID("{8F2C61D0-4A97-4E35-B1C8-D374E6A90B52}");
inline constexpr CLSID CLSID_ClassBreakItem = OLE_GUID("{47B0E3A9-D615-4C82-9E7F-2B58C1A4D960}");
}  // namespace carto
