// The geoprocessing job a layer or table description of a request draws from: the map
// service serves the job's result map for it.
#pragma once

#include <ole/comptr.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Answered by layer and standalone table descriptions; empty when the description names
// no job.
struct IMapTableSourceID : IUnknown {
  virtual HRESULT get_SourceID(BSTR* id) = 0;
  virtual HRESULT put_SourceID(BSTR id) = 0;

 protected:
  ~IMapTableSourceID() = default;
};
OLE_DECLARE_IID(IMapTableSourceID, "{A8F3DB59-54B9-4BD0-83B9-A7E60C721F3A}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
