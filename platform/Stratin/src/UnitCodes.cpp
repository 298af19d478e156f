#include "Stratin/UnitCodes.h"

#include <Formix/GeometryTypes.h>

long LookupUnitCode(ISpatialReference* sr) {
  LONG code = formix::kUnitUnknown;
  if (!sr || FAILED(sr->get_UnitCode(&code))) return formix::kUnitUnknown;
  return code >= formix::kUnitUnknown && code <= formix::kUnitDecimeters ? code : formix::kUnitUnknown;
}
