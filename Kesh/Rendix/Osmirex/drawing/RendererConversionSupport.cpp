#include "drawing/RendererConversionSupport.h"

#include "frame/ModuleState.h"
#include "service/LogMessages.h"

namespace ovra {

void LogDowngrade(const ServerLogger& logger, int level) {
  if (!logger.WillLog(level)) return;
  logger.LogMessage(level, L"MapServer.GetDefaultLayerDrawingDescriptions", logmsg::kSymbolsDowngraded.code,
                    String(logmsg::kSymbolsDowngraded.textId, ResourceModule()));
}

}  // namespace ovra
