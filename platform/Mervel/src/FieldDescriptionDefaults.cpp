/*
 * Supplies field descriptions for a display table. Descriptions the table already has are returned
 * as they are; otherwise its data is opened through the connection and one description is made per
 * readable field. Null reports that neither way worked.
 */
#include "Mervel/FieldDescriptionDefaults.h"

#include <Mervel/DataConnectionData.h>
#include <Qzbase/BString.h>
#include <Tabulon/Fields.h>
#include <Tabulon/Table.h>

#include "InstanceCreation.h"

namespace Kesh {

// A newly made list is only returned, not stored in the table, so without the caller storing it
// the next call builds it again.
ComPtr<IArrayOfCIMFieldDescription> GetOrCreateDefaultFieldDescriptions(ICIMDisplayTableDefinition* table,
                                                                        const wchar_t* folder) {
  if (!table) return nullptr;
  ComPtr<IArrayOfCIMFieldDescription> descriptions;
  LONG count = 0;
  // An empty list counts as none and leads to new defaults.
  if (table->get_FieldDescriptions(descriptions.GetAddressOf()) == S_OK && descriptions &&
      SUCCEEDED(descriptions->get_Count(&count)) && count > 0)
    return descriptions;

  ComPtr<ICIMDataConnection> connection;
  if (table->get_DataConnection(connection.GetAddressOf()) != S_OK || !connection) return nullptr;
  ComPtr<ITable> data;
  if (FAILED(GetTableFromDataConnection(connection.get(), data.GetAddressOf(), folder)) || !data) return nullptr;
  ComPtr<IFields> fields;
  if (FAILED(data->get_Fields(fields.GetAddressOf())) || !fields) return nullptr;
  return CreateFieldDescriptionsFromFields(fields.get());
}

// Null or an object without IFields gives null, while a table with no fields gives an empty list.
ComPtr<IArrayOfCIMFieldDescription> CreateFieldDescriptionsFromFields(IUnknown* unknown) {
  ComPtr<IFields> fields = unknown ? ComPtr<IUnknown>(unknown).As<IFields>() : ComPtr<IFields>();
  LONG fieldCount = 0;
  if (!fields || FAILED(fields->get_FieldCount(&fieldCount))) return nullptr;
  ComPtr<IArrayOfCIMFieldDescription> made =
      instance::Create<IArrayOfCIMFieldDescription>(CLSID_ArrayOfCIMFieldDescription);
  if (!made) return nullptr;
  for (LONG i = 0; i < fieldCount; ++i) {
    ComPtr<IField> field;
    // An unreadable field is skipped, so positions in the result can differ from field indexes.
    if (FAILED(fields->get_Field(i, field.GetAddressOf())) || !field) continue;
    BString name, alias;
    LONG type = 0, length = 0;
    field->get_Name(name.Out());
    field->get_AliasName(alias.Out());
    field->get_Type(&type);
    field->get_Length(&length);
    ComPtr<ICIMFieldDescription> description = instance::Create<ICIMFieldDescription>(CLSID_CIMFieldDescription);
    // Unlike an unreadable field, a failure to create or add a description gives up the whole
    // list, so no list cut short this way is returned.
    if (!description) return nullptr;
    description->put_FieldName(name.c_str());
    // A field without an alias is shown under its name.
    description->put_Alias(alias.IsEmpty() ? name.c_str() : alias.c_str());
    description->put_Visible(VARIANT_TRUE);
    description->put_FieldType(type);
    description->put_Length(length);
    VARIANT_BOOL hasM = VARIANT_FALSE;
    // Only a field that also offers a geometry definition can have M values; for others HasM is
    // left untouched.
    if (auto geometry = field.As<IGeometryDef>(); geometry && SUCCEEDED(geometry->get_HasM(&hasM)) && hasM == VARIANT_TRUE)
      description->put_HasM(VARIANT_TRUE);
    if (FAILED(made->Add(description.get()))) return nullptr;
  }
  return made;
}

}  // namespace Kesh
