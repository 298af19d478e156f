// Item collections: a feature table of a GeoPackage whose items carry dimension values
// (depths, for one), listed with its dimensions in the GeoPackage's catalog table
// "ovra_item_collections" (samples/README.md describes it). Its catalog turns a
// multidimensional filter (dimension definitions with the values wanted) into a where
// clause over the items.
#pragma once

#include <ole/comptr.h>
#include <ole/oleauto.h>

#include <Modelra/CIM.h>
#include <Mervel/MultidimensionalSource.h>
#include <Qzbase/ValueArrays.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// One dimension of a filter: its name, the variable it belongs to and the values wanted.
struct IDimensionDefinition : IUnknown {
  virtual HRESULT get_DimensionName(BSTR* name) = 0;
  virtual HRESULT put_DimensionName(BSTR name) = 0;
  virtual HRESULT get_VariableName(BSTR* name) = 0;
  virtual HRESULT put_VariableName(BSTR name) = 0;
  virtual HRESULT get_Values(IDoubleArray** values) = 0;
  virtual HRESULT putref_Values(IDoubleArray* values) = 0;

 protected:
  ~IDimensionDefinition() = default;
};
OLE_DECLARE_IID(IDimensionDefinition, "{30E433E7-F5B1-4595-93FC-E3A3A16E1889}");
inline constexpr CLSID CLSID_DimensionDefinition = OLE_GUID("{6877A80A-99A5-4A57-9398-06EB8FCD5A5D}");

struct IMultidimensionalFilter : IUnknown {
  virtual HRESULT AddDimensionDefinition(IDimensionDefinition* definition) = 0;
  virtual HRESULT get_DimensionDefinitionCount(LONG* count) = 0;
  virtual HRESULT get_DimensionDefinition(LONG index, IDimensionDefinition** definition) = 0;

 protected:
  ~IMultidimensionalFilter() = default;
};
OLE_DECLARE_IID(IMultidimensionalFilter, "{2576990B-04EA-436F-93FE-F301AD80CF76}");
inline constexpr CLSID CLSID_MultidimensionalFilter = OLE_GUID("{27AEBDC9-D676-4015-8F2C-424F54B47B58}");

// The collection as its data connection names it: the elevation field and the names of
// its dimensions (the catalog's attributes) with their units and values.
struct IItemCollection : IUnknown {
  // The items' field that holds the vertical dimension (IItemCollection2 gives the name
  // the collection publishes it by). S_FALSE and an empty text when no dimension is vertical.
  virtual HRESULT get_ElevationField(BSTR* name) = 0;
  virtual HRESULT get_AttributeCount(LONG* count) = 0;
  virtual HRESULT get_AttributeName(LONG index, BSTR* name) = 0;
  // "units" (VT_BSTR).
  virtual HRESULT get_AttributeProperty(BSTR attribute, BSTR property, VARIANT* value) = 0;
  virtual HRESULT get_AttributeValueCount(BSTR attribute, LONG* count) = 0;
  // In US number notation.
  virtual HRESULT FormatAttributeValue(BSTR attribute, LONG index, BSTR* text) = 0;
  // The collection's current value of a dimension (VT_R8), or with `indexMode` its index
  // among the dimension's values (VT_I4); S_FALSE and VT_EMPTY when it keeps none (or, by
  // index, when the value is none of the items').
  virtual HRESULT get_CurrentValue(BSTR attribute, VARIANT_BOOL indexMode, VARIANT* value) = 0;
  // The catalog of the items (the same object, as IItemCatalog).
  virtual HRESULT get_Catalog(IUnknown** catalog) = 0;

 protected:
  ~IItemCollection() = default;
};
OLE_DECLARE_IID(IItemCollection, "{4DD2468F-59D6-4BBC-854F-38546B1BF649}");

// The collection's second interface: the elevation field by the name of its dimension (the
// one the attributes list), and the check of the units the catalog gives a dimension.
struct IItemCollection2 : IUnknown {
  // S_FALSE and an empty text when no dimension is vertical.
  virtual HRESULT get_ElevationFieldName(BSTR* name) = 0;
  // VARIANT_FALSE for units a document cannot carry: over 64 characters, control
  // characters, blanks at either end.
  virtual HRESULT CheckUnits(BSTR attribute, VARIANT_BOOL* valid) = 0;

 protected:
  ~IItemCollection2() = default;
};
OLE_DECLARE_IID(IItemCollection2, "{ED2027B5-90AC-47D0-83B8-269DC0425915}");

// The collection's own properties: "VerticalDimension" (the vertical dimension's name).
struct IItemCollectionProperties : IUnknown {
  virtual HRESULT get_Property(BSTR name, BSTR* value) = 0;

 protected:
  ~IItemCollectionProperties() = default;
};
OLE_DECLARE_IID(IItemCollectionProperties, "{8ACCD1A4-1F81-42A8-AC88-B27564EB84DD}");

struct IItemCatalog : IUnknown {
  virtual HRESULT get_VariableCount(LONG* count) = 0;
  virtual HRESULT get_VariableName(LONG index, BSTR* name) = 0;
  virtual HRESULT get_VariableDimensionCount(LONG variable, LONG* count) = 0;
  virtual HRESULT get_VariableDimension(LONG variable, LONG index, BSTR* name) = 0;
  // A number in US notation as a value of the dimension; E_INVALIDARG for any other text.
  virtual HRESULT ParseValue(BSTR variable, BSTR dimension, BSTR text, double* value) = 0;
  // "HasRanges" (VT_BOOL): the items hold a range of the dimension, not a point.
  virtual HRESULT get_DimensionProperty(BSTR variable, BSTR dimension, BSTR name, VARIANT* value) = 0;
  // The dimension's values in ascending order and, with ranges, where each value's range
  // ends (null otherwise).
  virtual HRESULT GetValues(BSTR variable, BSTR dimension, IDoubleArray** values, IDoubleArray** rangeEnds) = 0;
  // A where clause over the items that selects what the filter's definitions ask for.
  virtual HRESULT GetQueryExpression(IMultidimensionalFilter* filter, BSTR* expression) = 0;

 protected:
  ~IItemCatalog() = default;
};
OLE_DECLARE_IID(IItemCatalog, "{54CEA947-0DA1-4EFD-AE5A-119E15AF7DB4}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace Kesh {

// The item collection a data connection names (its dataset in the catalog table of its
// GeoPackage, paths relative to `folder`): an object answering IItemCollection,
// IItemCollection2, IItemCollectionProperties, IItemCatalog and, as the dataset of its
// dimensions, IMultidimensionalDescription and IMultidimensionalIndexing (no dimension
// addressed by index). S_FALSE and null when the connection is no
// item collection; E_INVALIDARG (with error info) when its catalog cannot be read.
HRESULT GetItemCollectionFromDataConn(ICIMDataConnection* connection, const wchar_t* folder, IUnknown** collection);

// The where clause selecting the items of the dimension values the connection is pointed
// at (its "dim_" entries, each a number of a catalog dimension); S_FALSE and empty when
// it holds none or is no item collection; E_INVALIDARG (with error info) for a dimension
// the catalog does not have or a value that is no number.
HRESULT GetItemSliceWhereClause(ICIMDataConnection* connection, const wchar_t* folder, BSTR* where);

}  // namespace Kesh
