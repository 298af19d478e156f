/*
 * Picks the field whose value stands for a row. The current field wins if the table still has it;
 * otherwise one pass over the fields prefers a text field with "name" in its name, then the first
 * text field, then the object id. Without a readable table the result is empty text, not null.
 */
#include "Mervel/DisplayField.h"

#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Tabulon/Fields.h>
#include <Tabulon/GdbTypes.h>
#include <ole/comptr.h>

namespace Kesh {

HRESULT GetDefaultDisplayField(const wchar_t* current, ITable* table, BSTR* name) {
  if (!name) return E_POINTER;
  *name = nullptr;
  ComPtr<IFields> fields;
  if (!table || FAILED(table->get_Fields(&fields)) || !fields) return BString(L"").CopyTo(name);
  if (current && *current) {
    LONG index = -1;
    if (SUCCEEDED(fields->FindField(BString(current), &index)) && index >= 0) return BString(current).CopyTo(name);
  }
  LONG count = 0;
  fields->get_FieldCount(&count);
  BString firstText, objectId;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    LONG type = -1;
    BString fieldName;
    if (FAILED(fields->get_Field(i, &field)) || !field || FAILED(field->get_Type(&type)) ||
        FAILED(field->get_Name(fieldName.Out())))
      continue;
    if (type == tabulon::kFieldOID && objectId.IsEmpty()) objectId = fieldName;
    if (type != tabulon::kFieldString) continue;
    // OBJECTID, CODE, CityName gives CityName; without the last one the result would be CODE.
    if (String(fieldName.c_str()).ToLower().str().find(L"name") != std::wstring::npos) return fieldName.CopyTo(name);
    if (firstText.IsEmpty()) firstText = fieldName;
  }
  return (!firstText.IsEmpty() ? firstText : objectId).CopyTo(name);
}

}  // namespace Kesh
