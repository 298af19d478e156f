// The attributes of one row as a property set.
#pragma once

#include <Qzbase/PropertySet.h>
#include <Tabulon/Row.h>
#include <ole/comptr.h>

class AttributeUtil {
 public:
  // Fills `properties`, an empty set (one holding properties is refused, E_INVALIDARG),
  // with one property per field of `row`, in the order of the row's fields.
  //
  // `source` is what the row was read through. With `sourceIsFeatureLayer` it is the
  // feature layer (IMELayer): its feature class names the shape field and its feature
  // table definition describes the fields. Otherwise it is the display-table definition
  // of a standalone table (ICIMDisplayTableDefinition, may be null), and no field is the
  // shape. A source of the other kind is refused (E_INVALIDARG).
  //
  // - `useFieldNames`: properties are named by the fields' names; otherwise by their
  //   alias names (the name when a field has no alias), and two fields of one alias
  //   (ignoring case) are refused (E_INVALIDARG).
  // - `useCodedValueNames`: a value of a field with a coded-value domain is given as the
  //   name of its code (a value the domain does not list stays as it is); otherwise every
  //   value is given as the row holds it (dates as dates, nulls as VT_NULL).
  // - `includeShape`: the shape field is a property of its own holding the geometry
  //   (VT_UNKNOWN); otherwise it is left out.
  // - `visibleFieldsOnly`: fields that the source's field descriptions mark not visible
  //   are left out (fields without a description are kept); otherwise every field is
  //   given.
  //
  // E_POINTER without a row or property set; a failure of the row or the property set
  // otherwise.
  static HRESULT QueryPropertySet(IRow* row, IUnknown* source, bool useFieldNames, bool useCodedValueNames,
                                  bool includeShape, IPropertySet* properties, bool visibleFieldsOnly,
                                  bool sourceIsFeatureLayer);
};
