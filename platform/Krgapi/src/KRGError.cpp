/*
 * Passes message and code to ole::PostErrorInfo and returns its result, so callers can report and
 * return in one statement.
 */
#include "Krgapi/KRGError.h"

#include <ole/errorinfo.h>

namespace KRG {

HRESULT ReportError(HRESULT hr, const wchar_t* message) {
  return ole::PostErrorInfo(GUID_NULL, L"KRG", message, hr);
}

}  // namespace KRG
