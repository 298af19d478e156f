// JSON of geodatabase objects: fields and envelopes.
#pragma once

#include <Qzbase/IJSONObject.h>
#include <Formix/Geometry.h>

#include "Tabulon/Domain.h"
#include "Tabulon/Fields.h"

namespace JSONSerializerGdbImpl {

// Writes "name", "type" (JSONHandlerHelpersGDB::FieldsTypeToString), "alias" and, for
// text, date, GUID, global id and XML fields, "length" into `json`.
HRESULT QueryJSONField(IField* field, IJSONObject* json);

// Writes "xmin", "ymin", "xmax", "ymax" and "spatialReference" (when it has one) of the
// envelope into `json`; `flags` must be 0.
HRESULT QueryJSONEnvelope(IEnvelope* envelope, LONG flags, IJSONObject* json);

// Decimals of coordinates that keep a generalization offset: the fewest d with
// 10^-d <= offset (0 for offsets of 1 and more); -1 (full precision) for offsets of 0 and
// below.
LONG GetPrecisionFromMaxAllowableOffset(double offset);

}  // namespace JSONSerializerGdbImpl
