/*
 * Fetches message texts from the module's string table and writes formatted lines to the server
 * log.
 */
#include "operations/OperationMessages.h"

#include <cstdarg>


#include "frame/ModuleState.h"

namespace ovra {

String ModuleMessage(UINT id) { return String(id, ResourceModule()); }

void LogModuleMessage(const ServerLogger& logger, int level, const wchar_t* method, long code, UINT id, ...) {
  // Testing the level first spares the string-table lookup and the formatting for messages that
  // would not be logged.
  if (!logger.WillLog(level)) return;
  String format = ModuleMessage(id);
  va_list args;
  va_start(args, id);
  String text = String::FormatV(format.c_str(), args);
  va_end(args);
  logger.LogMessage(level, method, code, text.c_str());
}

// Uses a fixed text, so it needs no string-table entry.
void LogOIDConversionError(const ServerLogger& logger, const wchar_t* method, LONGLONG oid) {
  logger.LogMessageFormat(1, method, kOIDConversionError,
                          L"The object id %lld does not fit in a 32-bit object id.", oid);
}

}  // namespace ovra
