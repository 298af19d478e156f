// The export object of a map description: what a host set on the service for its
// exports, handed to the map description of each export (null: none).
#pragma once

#include "Carto/RequestDescriptions.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IMapDescriptionExport : IUnknown {
  CARTO_DECLARE(OBJ, ExportObject, IUnknown)

 protected:
  ~IMapDescriptionExport() = default;
};
OLE_DECLARE_IID(IMapDescriptionExport, "{D9609D74-AFEA-4739-8F29-F5993823F4CF}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
