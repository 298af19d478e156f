// Joins of two tables: an in-memory relationship between them and the joined table made
// over it. The classes are created by class id.
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/QueryFilter.h"
#include "Tabulon/Table.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A joined table (it also answers ITable): its two sides, either possibly a join again.
struct IRelQueryTable : IUnknown {
  virtual HRESULT get_SourceTable(ITable** table) = 0;
  virtual HRESULT get_DestinationTable(ITable** table) = 0;

 protected:
  ~IRelQueryTable() = default;
};
OLE_DECLARE_IID(IRelQueryTable, "{E9075692-7072-11D3-A11E-0000F8775BF9}");

// A table that stands over another: the inner table it reads its rows from. A join's inner
// table is its source table.
struct ITableWrapper : IUnknown {
  virtual HRESULT get_InnerTable(ITable** table) = 0;

 protected:
  ~ITableWrapper() = default;
};
OLE_DECLARE_IID(ITableWrapper, "{005084AA-5C1D-4B53-9C69-64450F6E3865}");

// The field-source lookup of a joined table: the side table that holds a field, by the
// field's name in the join (qualified with its table's name). S_FALSE and null for a name the
// join does not list.
struct IFieldSourceTable : IUnknown {
  virtual HRESULT FindFieldSource(BSTR fieldName, ITable** table) = 0;

 protected:
  ~IFieldSourceTable() = default;
};
OLE_DECLARE_IID(IFieldSourceTable, "{5F0C8A3E-2B71-4D96-A7C4-3E19D06B8F52}");

struct IMemoryRelationshipClassFactory : IUnknown {
  // An in-memory relationship from `origin` (key `originKey`) to `destination` (key
  // `destinationKey`); cardinality 1 one-to-one, 2 one-to-many, 3 many-to-many.
  virtual HRESULT Open(BSTR name, IUnknown* origin, BSTR originKey, IUnknown* destination, BSTR destinationKey,
                       BSTR forwardLabel, BSTR backwardLabel, LONG cardinality, IUnknown** relationship) = 0;

 protected:
  ~IMemoryRelationshipClassFactory() = default;
};
OLE_DECLARE_IID(IMemoryRelationshipClassFactory, "{6A3F9E27-C148-4B5D-A0E9-2D7B8C4F1A63}");

struct IRelQueryTableFactory : IUnknown {
  // The joined table over `relationship`; `outerJoin` keeps origin rows without a match.
  virtual HRESULT Open(IUnknown* relationship, VARIANT_BOOL forward, IQueryFilter* sourceFilter,
                       IUnknown* sourceSelection, BSTR targetColumns, VARIANT_BOOL doNotPushJoinToDatabase,
                       VARIANT_BOOL outerJoin, ITable** joined) = 0;

 protected:
  ~IRelQueryTableFactory() = default;
};
OLE_DECLARE_IID(IRelQueryTableFactory, "{D2C7B4E9-5F16-4A83-9B0C-7E1A3D6F8C24}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace tabulon {
inline constexpr CLSID CLSID_MemoryRelationshipClassFactory = OLE_GUID("{3F8A1D6C-E257-4B94-8C3E-9A0D5B7F2E16}");
inline constexpr CLSID CLSID_RelQueryTableFactory = OLE_GUID("{8E2B5C93-4D7A-4F1E-A6C0-1B9D3E7F5A48}");
}  // namespace tabulon
