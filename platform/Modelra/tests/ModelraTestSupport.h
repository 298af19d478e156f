// Helpers shared by the Modelra tests.
#pragma once

#include <string>

#include <ole/comptr.h>

#include <Qzbase/BString.h>

namespace modelra_test {

// The description of the thread's last error info; empty when there is none.
inline std::wstring LastError() {
  ComPtr<IErrorInfo> info;
  GetErrorInfo(0, &info);
  BString text;
  if (info) info->GetDescription(&text);
  return text.str();
}

}  // namespace modelra_test
