// What the resources below features/{oid} share: the path ids, the row checks and the
// feature document.
#pragma once

#include <Qzbase/RESTSupport.h>
#include <ole/oleauto.h>

namespace ovra {

class Osmirex;
struct ServiceInstance;

// Whether the row `objectId` of layer or table `id` exists, satisfies the definition
// expression and passes ownership control, through BuildObjectIdWhereClause.
HRESULT VisibleObjectId(Osmirex* service, ServiceInstance* instance, long id, long objectId, bool* visible);

struct FeatureGeometryFlags {
  bool returnZ = false;
  bool returnM = false;
  bool returnTrueCurves = false;
};

// {"feature": {"attributes": {...}, "geometry": {...}}} of the row as JSON bytes (variant
// type 27): every field but the shape in the table's order, dates in milliseconds since
// 1970, the shape without its spatial reference. E_INVALIDARG when there is no such row.
HRESULT WriteFeatureJSON(ServiceInstance* instance, long id, long objectId, const FeatureGeometryFlags& flags,
                         VARIANT* response);

}  // namespace ovra
