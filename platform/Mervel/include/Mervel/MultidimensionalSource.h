// Multidimensional rasters (netCDF and the other sources GDAL's multidimensional API
// reads): the description of their variables and dimensions, and the data connection
// functions through which a layer's connection is pointed at one slice.
#pragma once

#include <map>
#include <string>

#include <Modelra/CIM.h>
#include <ole/comptr.h>
#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// The dimensions of a multidimensional source: its variables (the arrays that are not the
// values of a dimension), the dimensions besides the two of the grid, and their values in
// the source's order. Numeric values come as VT_R8; times as ISO 8601 texts (VT_BSTR).
struct IMultidimensionalDescription : IUnknown {
  virtual HRESULT get_DimensionCount(LONG* count) = 0;
  virtual HRESULT get_DimensionName(LONG index, BSTR* name) = 0;
  // E_INVALIDARG for a dimension the source does not have (names compared without case).
  virtual HRESULT get_ValueCount(BSTR dimension, LONG* count) = 0;
  virtual HRESULT get_Value(BSTR dimension, LONG index, VARIANT* value) = 0;
  // Numbers: the last value not beyond the given one in the source's order (-1 before the
  // first); other values: the index of the equal one (-1 when none).
  virtual HRESULT IndexOfValue(BSTR dimension, VARIANT value, LONG* index) = 0;
  // -1: the dimension is not addressed by index.
  virtual HRESULT get_IndexLimit(BSTR dimension, LONG* limit) = 0;
  virtual HRESULT get_VariableCount(LONG* count) = 0;
  virtual HRESULT get_VariableName(LONG index, BSTR* name) = 0;
  virtual HRESULT get_VariableDimensionCount(LONG variable, LONG* count) = 0;
  virtual HRESULT get_VariableDimension(LONG variable, LONG index, BSTR* name) = 0;
  // "StartTimeFieldName" (the time dimension) and "VerticalDimension"; S_FALSE and an
  // empty text when the source has none.
  virtual HRESULT get_Property(BSTR name, BSTR* value) = 0;
  // "Units" (VT_BSTR; "ISO8601" for times) and "HasRanges" (VT_BOOL).
  virtual HRESULT get_DimensionProperty(BSTR dimension, BSTR name, VARIANT* value) = 0;
  // A value as the source writes it in documents (US numbers, ISO 8601 times).
  virtual HRESULT FormatValue(BSTR dimension, LONG index, BSTR* text) = 0;

 protected:
  ~IMultidimensionalDescription() = default;
};
OLE_DECLARE_IID(IMultidimensionalDescription, "{2D289EA0-E56E-44E9-BDB7-1BC829222CC3}");

struct IMultidimensionalIndexing : IUnknown {
  virtual HRESULT get_IndexMode(BSTR dimension, VARIANT_BOOL* indexMode) = 0;

 protected:
  ~IMultidimensionalIndexing() = default;
};
OLE_DECLARE_IID(IMultidimensionalIndexing, "{2C118BAD-8159-4801-A8AC-ECB533A48C9F}");

// The ranges of a dimension whose values stand for intervals (its "HasRanges" is true):
// the end of a value's range, written as FormatValue writes values. S_FALSE and null
// for a dimension without ranges.
struct IMultidimensionalRanges : IUnknown {
  virtual HRESULT FormatRangeEnd(BSTR dimension, LONG index, BSTR* text) = 0;

 protected:
  ~IMultidimensionalRanges() = default;
};
OLE_DECLARE_IID(IMultidimensionalRanges, "{6F0B5C2E-3D7A-4B9E-9C41-2A8E5D17F3B6}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace Kesh {

// The data connection of a CIM layer or standalone table definition (a feature layer's
// through its feature table). S_FALSE and null when it has none; E_INVALIDARG for other
// objects.
HRESULT GetDataConnectionFromDataElement(IUnknown* element, ICIMDataConnection** connection);

// Puts `connection` in the definition where GetDataConnectionFromDataElement finds it.
HRESULT PutDataConnectionInDataElement(IUnknown* element, ICIMDataConnection* connection);

// The workspace of a connection, its path taken relative to `folder`: for a file that
// GDAL opens as a multidimensional raster an object answering IDataset,
// IMultidimensionalDescription and IMultidimensionalIndexing; for a GeoPackage or a folder
// the IWorkspace. E_INVALIDARG (with error info) when it cannot be opened.
HRESULT GetWorkspaceFromDataConn(ICIMDataConnection* connection, const wchar_t* folder, IUnknown** workspace);

// Writes the value of one dimension into the connection (its connection string's
// "DIMENSION.<name>=<value>" entry, replaced when present). Names and values holding ';',
// '=' or control characters are refused (E_INVALIDARG): they would change other entries.
HRESULT UpdateDataConnectionFromDimension(ICIMDataConnection* connection, const wchar_t* dimension,
                                          const VARIANT& value);

// The dimension values a connection carries (names as written).
std::map<std::wstring, std::wstring> DimensionValuesOfConnection(ICIMDataConnection* connection);

// The GDAL name of the slice of a multidimensional raster (`path`, variable `variable` or
// the only one when empty) that holds the given dimension values, the first value of
// every dimension not given (a number stands for its nearest value within a relative
// error of 0.001; a time must equal one): "vrt://" over the band of that slice. E_INVALIDARG (with
// error info, and the reason in `problem` when given) when a value is not one of the
// dimension's or the source cannot be read.
HRESULT RasterSliceName(const std::wstring& path, const std::wstring& variable,
                        const std::map<std::wstring, std::wstring>& values, std::string* name,
                        std::wstring* problem = nullptr);

}  // namespace Kesh
