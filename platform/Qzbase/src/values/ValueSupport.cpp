/*
 * Carries data across the COM boundary for the value objects: wide text to and from UTF-8, byte
 * strings to and from byte arrays, and whole streams to and from memory. The text functions copy
 * plain ASCII directly and leave everything else to the full converters. The BSTRs and arrays they
 * produce are new allocations that pass to the caller.
 */
#include "values/ValueSupport.h"

#include <cstring>

#include <ole/comptr.h>
#include <ole/errorinfo.h>

namespace qzvalues {

HRESULT Fail(HRESULT hr, const std::wstring& description, const wchar_t* source) {
  return ole::PostErrorInfo(GUID_NULL, source, description.c_str(), hr);
}

std::string Utf8Of(const wchar_t* text, size_t length) {
  if (!text) return std::string();
  std::string out;
  out.resize(length);
  for (size_t i = 0; i < length; ++i) {
    // The first character at or above 0x80 discards the partial copy and converts the whole text
    // again, because such a character takes more than one byte in UTF-8 and the output would no
    // longer have `length` bytes.
    if (static_cast<unsigned>(text[i]) >= 0x80) return ole::ToUtf8(text, length);
    out[i] = static_cast<char>(text[i]);
  }
  return out;
}

BSTR BstrOf(std::string_view utf8) {
  size_t n = utf8.size();
  for (size_t i = 0; i < n; ++i) {
    if (static_cast<unsigned char>(utf8[i]) >= 0x80) {
      std::wstring wide = ole::FromUtf8(std::string(utf8));
      return SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    }
  }
  // Only ASCII gets here, so one byte is one character and the BSTR can be allocated at its final
  // size and filled in place.
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(n));
  if (!out) return nullptr;
  for (size_t i = 0; i < n; ++i) out[i] = static_cast<wchar_t>(static_cast<unsigned char>(utf8[i]));
  return out;
}

std::wstring WideOf(std::string_view utf8) { return ole::FromUtf8(std::string(utf8)); }

HRESULT BytesToVariant(const void* data, size_t size, VARIANT* out) {
  if (!out) return E_POINTER;
  VariantInit(out);
  // The element count of the array is a ULONG, so a larger size is refused before the cast could
  // cut it.
  if (size > 0xFFFFFFFFu) return E_OUTOFMEMORY;
  SAFEARRAY* array = ole::CreateByteVectorToFill(static_cast<ULONG>(size));  // filled below
  if (!array) return E_OUTOFMEMORY;
  // No bytes still yield an array, one with zero elements, and `data` is not touched then.
  if (size) {
    void* target = nullptr;
    SafeArrayAccessData(array, &target);
    std::memcpy(target, data, size);
    SafeArrayUnaccessData(array);
  }
  // The type is set last, so after a failure the output is still an empty VARIANT.
  out->vt = VT_ARRAY | VT_UI1;
  out->parray = array;
  return S_OK;
}

HRESULT BytesFromVariant(const VARIANT& bytes, std::string* out) {
  SAFEARRAY* array = nullptr;
  if (bytes.vt == (VT_ARRAY | VT_UI1))
    array = bytes.parray;
  else if (bytes.vt == (VT_ARRAY | VT_UI1 | VT_BYREF) && bytes.byref)
    array = *static_cast<SAFEARRAY**>(bytes.byref);
  else
    return DISP_E_TYPEMISMATCH;
  out->clear();
  // A null array counts as no bytes: the output is empty and the call succeeds.
  if (!array) return S_OK;
  if (SafeArrayGetDim(array) != 1) return E_INVALIDARG;
  // The start values describe an empty range. Bounds 0 and 4 give 5 bytes, bounds 0 and -1 give
  // none.
  LONG lower = 0, upper = -1;
  SafeArrayGetLBound(array, 1, &lower);
  SafeArrayGetUBound(array, 1, &upper);
  if (upper < lower) return S_OK;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data))) return E_FAIL;
  out->assign(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
  SafeArrayUnaccessData(array);
  return S_OK;
}

HRESULT ReadAll(IStream* stream, std::string* out) {
  if (!stream) return E_POINTER;
  out->clear();
  STATSTG stat{};
  // The size is only a hint for the allocation; if Stat fails, the loop below still reads to the
  // end.
  if (SUCCEEDED(stream->Stat(&stat, STATFLAG_NONAME)) && stat.cbSize.QuadPart < (1ull << 32)) out->reserve(stat.cbSize.QuadPart);
  char buffer[65536];
  for (;;) {
    ULONG read = 0;
    HRESULT hr = stream->Read(buffer, sizeof(buffer), &read);
    if (FAILED(hr)) return hr;
    out->append(buffer, read);
    // Tested after the append, because a read that ends with S_FALSE can still have delivered a
    // last, short block.
    if (read == 0 || hr == S_FALSE) return S_OK;
  }
}

HRESULT WriteAll(IStream* stream, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size) {
    // Write takes a ULONG count, so at most 1 GiB goes out per call; 2.5 GiB takes at least three
    // calls.
    ULONG chunk = size > 0x40000000u ? 0x40000000u : static_cast<ULONG>(size);
    ULONG written = 0;
    HRESULT hr = stream->Write(p, chunk, &written);
    if (FAILED(hr)) return hr;
    // Without this test, a stream that accepts nothing but reports success would keep the loop
    // running forever.
    if (written == 0) return STG_E_MEDIUMFULL;
    p += written;
    size -= written;
  }
  return S_OK;
}

}  // namespace qzvalues
