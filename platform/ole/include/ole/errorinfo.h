// Posting the thread's error info in one call.
#pragma once

#include "ole/guid.h"
#include "ole/hresult.h"
#include "ole/types.h"

namespace ole {

// Makes a new error info with these fields the thread's; a null text leaves its field unset.
// Returns S_OK, or why it could not be made (the thread's error info then stays as it was).
HRESULT SetThreadErrorInfo(REFGUID iid, const wchar_t* source, const wchar_t* description,
                           const wchar_t* helpFile = nullptr, DWORD helpContext = 0);

// The same, returning `hr`: `return ole::PostErrorInfo(IID_IFoo, L"Foo", L"No foo.", E_FAIL);`
inline HRESULT PostErrorInfo(REFGUID iid, const wchar_t* source, const wchar_t* description, HRESULT hr,
                             const wchar_t* helpFile = nullptr, DWORD helpContext = 0) {
  SetThreadErrorInfo(iid, source, description, helpFile, helpContext);
  return hr;
}

}  // namespace ole
