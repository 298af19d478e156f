// Query rows as a GeoJSON feature collection, written through the JSON component: each
// row's object id as "id", its other values as "properties" (dates in milliseconds since
// 1970, blobs null), its shape as "geometry". Rows beyond the limit
// set "exceededTransferLimit" in the collection's "properties". Without shapes (a table,
// or geometry not asked for) "geometry" is null.
#pragma once

#include <ole/oleauto.h>
#include <Tabulon/Row.h>

namespace servimo {

class GeoJSONFeatureWriter {
 public:
  // `limit` negative: all rows. `bytes` receives the UTF-8 text (VT_UI1 vector).
  static HRESULT Write(ICursor* rows, bool writeGeometry, LONG limit, SAFEARRAY** bytes, LONG* written);
};

}  // namespace servimo
