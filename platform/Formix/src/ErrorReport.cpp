/*
 * Posts the message as OLE error info and returns that call's result.
 */
#include "Formix/ErrorReport.h"

#include <ole/errorinfo.h>

namespace formix {

HRESULT ReportError(HRESULT hr, REFIID iid, const std::wstring& message, const wchar_t* source) {
  return ole::PostErrorInfo(iid, source, message.c_str(), hr);
}

}  // namespace formix
