// Query rows as a KMZ document written by GDAL's KML library driver into memory: one
// placemark per row with its values and its shape (taken to WGS 84 by the driver). No
// file is written.
#pragma once

#include <ole/oleauto.h>
#include <Tabulon/Row.h>

namespace servimo {

class KmzFeatureWriter {
 public:
  // `name` names the document's layer; `limit` negative: all rows. `bytes` receives the
  // KMZ (VT_UI1 vector).
  static HRESULT Write(ICursor* rows, const wchar_t* name, ISpatialReference* sr, bool writeGeometry, LONG limit,
                       SAFEARRAY** bytes, LONG* written);
};

}  // namespace servimo
