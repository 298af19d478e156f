/*
 * Writes log entries that start with the entry type and status, followed by the message; progress
 * entries go out at level 4, others at 3.
 */
#include "Plandra/SharingLogger.h"

#include <Qzbase/ServerLogger.h>

namespace plandra {

void CSharingLogger::Log(const std::wstring& identifier, int entryType, int status, const std::wstring& message, IUnknown*,
                         bool progress, const wchar_t* source) const {
  static const ServerLogger logger(L"SharingLog");
  // Identifier job7 with message done gives "[job7] done".
  std::wstring text = identifier.empty() ? std::wstring() : L"[" + identifier + L"] ";
  text += message;
  // Progress entries are the chattier ones.
  logger.LogMessageFormat(progress ? 4 : 3, source ? source : L"", 0, L"%d %d %s", entryType, status, text.c_str());
}

}  // namespace plandra
