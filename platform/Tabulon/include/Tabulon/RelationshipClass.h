// Relationship classes: how the rows of an origin class relate to those of a destination
// class, by keys, or through a relationship table (attributed relationship classes).
#pragma once

#include <ole/oleauto.h>

#include "Tabulon/Table.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// A relationship class also answers IDataset (its name, kDatasetRelationshipClass).
// Keys: without a relationship table, the origin primary key is a field of the origin and
// the origin foreign key the field of the destination that holds it, and the destination
// keys are empty. With one, the foreign keys are fields of the relationship table that
// hold the origin's and the destination's primary keys.
struct IRelationshipClass : IUnknown {
  virtual HRESULT get_RelationshipClassID(LONG* id) = 0;  // position in the workspace, from 1
  virtual HRESULT get_OriginClass(IObjectClass** origin) = 0;
  virtual HRESULT get_DestinationClass(IObjectClass** destination) = 0;
  virtual HRESULT get_OriginClassName(BSTR* name) = 0;
  virtual HRESULT get_DestinationClassName(BSTR* name) = 0;
  // Labels of the two sides: the forward label names the destination as seen from the
  // origin, the backward label the origin as seen from the destination.
  virtual HRESULT get_ForwardPathLabel(BSTR* label) = 0;
  virtual HRESULT get_BackwardPathLabel(BSTR* label) = 0;
  virtual HRESULT get_Cardinality(LONG* cardinality) = 0;  // tabulon::RelCardinality
  virtual HRESULT get_IsComposite(VARIANT_BOOL* composite) = 0;
  virtual HRESULT get_IsAttributed(VARIANT_BOOL* attributed) = 0;
  virtual HRESULT get_OriginPrimaryKey(BSTR* key) = 0;
  virtual HRESULT get_OriginForeignKey(BSTR* key) = 0;
  virtual HRESULT get_DestinationPrimaryKey(BSTR* key) = 0;
  virtual HRESULT get_DestinationForeignKey(BSTR* key) = 0;
  // The relationship table; S_FALSE and null when the class has none.
  virtual HRESULT get_RelationshipTable(ITable** table) = 0;

 protected:
  ~IRelationshipClass() = default;
};
OLE_DECLARE_IID(IRelationshipClass, "{B4F6E8C1-2A57-4C9B-9F0D-6E1A3C5B7D92}");

// The extended relationship-class interface; relationship classes of this library answer it.
struct IRelationshipClassExtended : IUnknown {
  // True for the class that joins a table to its attachment table ("<table>__ATTACH"): the
  // attachments are no relationship of the table's own.
  virtual HRESULT get_IsExcluded(VARIANT_BOOL* excluded) = 0;
  // The class's catalog identifier: a GUID named by the class's name and ends (the same for
  // the same class every time it is read). S_FALSE and GUID_NULL for an
  // in-memory class, which has none.
  virtual HRESULT get_CatalogID(GUID* id) = 0;

 protected:
  ~IRelationshipClassExtended() = default;
};
OLE_DECLARE_IID(IRelationshipClassExtended, "{8E4D2B6F-1C93-4A57-B0E8-5F7A3D9C2E14}");

struct IEnumRelationshipClass : IUnknown {
  virtual HRESULT Reset() = 0;
  // S_FALSE and null after the last.
  virtual HRESULT Next(IRelationshipClass** relationshipClass) = 0;

 protected:
  ~IEnumRelationshipClass() = default;
};
OLE_DECLARE_IID(IEnumRelationshipClass, "{4A9D1F36-7B2C-4E80-A5D4-1C8E6F3B2A07}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
