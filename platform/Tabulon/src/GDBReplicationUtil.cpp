/*
 * Puts braces around a GUID text, adding only those that are missing; null or empty text gives
 * empty text.
 */
#include "Tabulon/GDBReplicationUtil.h"

#include <string>

namespace GDBReplicationUtil {

String EnsureGuidBraces(const wchar_t* guid) {
  std::wstring text = guid ? guid : L"";
  if (text.empty()) return String(text);
  if (text.front() != L'{') text.insert(text.begin(), L'{');
  if (text.back() != L'}') text.push_back(L'}');
  return String(text);
}

}  // namespace GDBReplicationUtil
