#include "json/RendererJSONSupport.h"

#include "operations/OperationMessages.h"

namespace ovra::renderjson {

void LogRendererSymbolDowngrade(const ServerLogger* logger, int level) {
  if (!logger) return;
  LogModuleMessage(*logger, level, L"MapServer.GetDefaultLayerDrawingDescriptions", logmsg::kSymbolsDowngraded);
}

}  // namespace ovra::renderjson
