// What the renderer conversions share: one symbol at a time to a classic symbol with a
// swatch file of its own, and the log line of a symbol that had to be simplified.
#pragma once

#include <ole/comptr.h>

#include <Modelra/CIM.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>

namespace ovra {

struct SymbolConverter {
  const ServerLogger& logger;
  LONG geometryType;
  bool swatch;
  String physicalDirectory;
  String virtualDirectory;
  bool skipMarkerConversion;

  // The classic symbol (null when there is none or it cannot be converted); a simplified
  // symbol is logged at `level`.
  ComPtr<IUnknown> Convert(ICIMSymbolReference* reference, int level) const;
};

void LogDowngrade(const ServerLogger& logger, int level);

}  // namespace ovra
