// The global id field of a table.
#include <ole/comptr.h>

#include <Qzbase/BString.h>
#include <Tabulon/GdbTypes.h>

#include "Rendix/MapServiceHelpers.h"

namespace MapServiceHelpers {

String ObtainGlobalIDFieldName(ITable* table) {
  ComPtr<IFields> fields;
  if (!table || FAILED(table->get_Fields(&fields)) || !fields) return String();
  LONG count = 0;
  if (FAILED(fields->get_FieldCount(&count))) return String();
  for (LONG i = 0; i < count; ++i) {
    ComPtr<IField> field;
    LONG type = 0;
    BString name;
    if (SUCCEEDED(fields->get_Field(i, &field)) && field && SUCCEEDED(field->get_Type(&type)) &&
        type == tabulon::kFieldGlobalID && SUCCEEDED(field->get_Name(name.Out())) && !name.IsEmpty())
      return String(name.c_str());
  }
  return String();
}

}  // namespace MapServiceHelpers
