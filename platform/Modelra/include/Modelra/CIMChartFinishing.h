// The finishing step of a chart that a reader has filled: CIMChart answers it.
#pragma once

#include <ole/oleauto.h>

#include "Modelra/CIM.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct ICIMChartFinishing : IUnknown {
  // Gives the chart each part it still lacks: general properties, a legend and empty
  // series and axes lists. S_OK when something was added, S_FALSE when the chart was whole.
  virtual HRESULT Finish() = 0;

 protected:
  ~ICIMChartFinishing() = default;
};
OLE_DECLARE_IID(ICIMChartFinishing, "{97EDF8C6-21B4-4BAA-AEA3-0B2033D19959}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
