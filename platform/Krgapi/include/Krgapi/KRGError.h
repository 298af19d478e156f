// Failure reporting of the graphics library: the message goes to the thread's error info.
#pragma once

#include <ole/oleauto.h>

namespace KRG {

// Sets the thread's error info to `message` (source "KRG") and returns `hr`.
HRESULT ReportError(HRESULT hr, const wchar_t* message);

}  // namespace KRG
