// JSON of geodatabase objects: fields and domains.
#pragma once

#include <Qzbase/IJSONObject.h>

#include "Tabulon/Domain.h"
#include "Tabulon/Fields.h"

namespace JSONSerializerGdbImpl {

// Writes "name", "type" (JSONHandlerHelpersGDB::FieldsTypeToString), "alias" and, for
// text, date, GUID, global id and XML fields, "length" into `json`.
HRESULT QueryJSONField(IField* field, IJSONObject* json);

// Decimals of coordinates that keep a generalization offset: the fewest d with
// 10^-d <= offset (0 for offsets of 1 and more); -1 (full precision) for offsets of 0 and
// below.
LONG GetPrecisionFromMaxAllowableOffset(double offset);

}  // namespace JSONSerializerGdbImpl
