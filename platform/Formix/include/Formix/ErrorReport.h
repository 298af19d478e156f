// Failure results with a message on the thread's error info.
#pragma once

#include <string>

#include <ole/oleauto.h>

namespace formix {

// Sets the thread's error info (source `source`, interface `iid`, description `message`)
// and returns `hr`.
HRESULT ReportError(HRESULT hr, REFIID iid, const std::wstring& message, const wchar_t* source = L"Formix");

}  // namespace formix
