#include "rest/QueryResultOptions.h"

#include <Carto/RequestDescriptions.h>
#include <Qzbase/ClassRegistry.h>

namespace ovra {

ComPtr<IUnknown> MakeQueryResultOptions(bool returnTrueCurves, double maxAllowableOffset, LONG precision) {
  ComPtr<IQueryResultOptions> options;
  if (FAILED(QzCreateInstance(carto::CLSID_QueryResultOptionsAlias, nullptr, CLSCTX_ALL, carto::IID_QueryResultOptionsAlias,
                              options.OutVoid())) ||
      !options)
    return nullptr;
  options->put_DensifyGeometries(returnTrueCurves ? VARIANT_FALSE : VARIANT_TRUE);
  if (maxAllowableOffset != 0) {
    options->put_GeneralizeGeometries(VARIANT_TRUE);
    options->put_MaximumAllowableOffset(maxAllowableOffset);
  }
  if (precision >= 0) {
    ComPtr<IQueryResultOptions2> second = options.As<IQueryResultOptions2>();
    if (!second || FAILED(second->put_CoordinatePrecision(precision))) return nullptr;
  }
  return options.As<IUnknown>();
}

}  // namespace ovra
