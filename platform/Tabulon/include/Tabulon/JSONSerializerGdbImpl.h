// JSON of geodatabase objects: fields and domains.
#pragma once

#include <Qzbase/IJSONObject.h>

#include "Tabulon/Domain.h"
#include "Tabulon/Fields.h"

namespace JSONSerializerGdbImpl {

// Writes "name", "type" (JSONHandlerHelpersGDB::FieldsTypeToString), "alias" and, for
// text, date, GUID, global id and XML fields, "length" into `json`.
HRESULT QueryJSONField(IField* field, IJSONObject* json);

}  // namespace JSONSerializerGdbImpl
