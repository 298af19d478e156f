#pragma once
// A byte array (VT_UI1 vector) holding a text, for byte-array answers.

#include <cstring>
#include <string>

#include <ole/oleauto.h>

// A new array of the text's bytes in *response; E_OUTOFMEMORY or E_FAIL leave it untouched.
inline HRESULT QzTextToByteArray(const std::string& text, SAFEARRAY** response) {
  SAFEARRAY* bytes = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(text.size()));
  if (!bytes) return E_OUTOFMEMORY;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(bytes, &data))) {
    SafeArrayDestroy(bytes);
    return E_FAIL;
  }
  if (!text.empty()) std::memcpy(data, text.data(), text.size());
  SafeArrayUnaccessData(bytes);
  *response = bytes;
  return S_OK;
}
