// What the field, index, subtype and relationship writers share: the data table behind a
// table definition, its base table, the field description that governs a field and the
// publication rule of field descriptions.
#pragma once

#include <Modelra/CIM.h>
#include <Servimo/TableDataSource.h>
#include <Tabulon/Fields.h>
#include <Tabulon/Table.h>
#include <ole/comptr.h>

namespace ovra::schema {

// The engine's data source companion of a table definition; null without one.
ComPtr<IMETableDataSource> DataSourceOf(IUnknown* definition);
// The data table of a table definition's data source; null without one.
ComPtr<ITable> DataTableOf(IUnknown* definition);
// The table reached by following source tables from `table` while it is a join.
ComPtr<ITable> BaseTableOf(ITable* table);
// The definition's field descriptions (null when it has none).
ComPtr<IArrayOfCIMFieldDescription> DescriptionsOf(ICIMDisplayTableDefinition* definition);
// The first description whose field name equals `fieldName` or its name qualified
// against `qualifyAgainst`, ignoring case; null when none governs.
ComPtr<ICIMFieldDescription> GoverningDescription(IArrayOfCIMFieldDescription* descriptions, ITable* qualifyAgainst,
                                                  const wchar_t* fieldName);
// A field is hidden when its governing description is not visible, unless it is the
// object id field.
bool IsHidden(ICIMFieldDescription* governing, LONG fieldType);
// The field's type, 8 (blob) when it cannot be read.
LONG FieldTypeOf(IField* field);
// A copy of `field` through its clone interface: S_OK with null for a null field,
// E_NOINTERFACE without clone interface, the clone's failure, or E_FAIL without copy.
HRESULT CloneField(IField* field, IField** copy);

}  // namespace ovra::schema
