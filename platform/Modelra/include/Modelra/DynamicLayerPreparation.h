// Readying an open project document for the layers requests bring (dynamic layers).
#pragma once

#include "Modelra/ProjectDocument.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

// Answered by the project document.
struct IDynamicLayerPreparation : IUnknown {
  // Mode 1, the only one: every layer the document's maps name must resolve, since a
  // request's layers stand in for them by URI. Hands back the repository they resolve
  // against; null with error info otherwise.
  virtual HRESULT PrepareForDynamicLayers(LONG mode, ICIMRepository** repository) = 0;

 protected:
  ~IDynamicLayerPreparation() = default;
};
OLE_DECLARE_IID(IDynamicLayerPreparation, "{3E7A1C52-8B4D-4F19-A6E2-5D0C9B7F1A83}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
