// Messages the map operations log: texts of the module's string table, and the log line
// of an object id that does not fit in 32 bits.
#pragma once

#include <Qzbase/ServerLogger.h>
#include <Qzbase/String.h>

#include "service/LogMessages.h"

namespace ovra {

// The text of a string-table entry (empty when there is none).
String ModuleMessage(UINT id);

// Logs string-table entry `id`, formatted with the arguments (only when the level is
// logged).
void LogModuleMessage(const ServerLogger& logger, int level, const wchar_t* method, long code, UINT id, ...);
// The same for a message record: its code and its string-table entry.
template <class... Args>
void LogModuleMessage(const ServerLogger& logger, int level, const wchar_t* method, LogMessageId message,
                      Args... args) {
  LogModuleMessage(logger, level, method, message.code, message.textId, args...);
}

// The result of a walk stopped by an object id wider than 32 bits.
inline constexpr HRESULT kOIDConversionError = static_cast<HRESULT>(0x80040959);
void LogOIDConversionError(const ServerLogger& logger, const wchar_t* method, LONGLONG oid);

}  // namespace ovra
