// Helpers shared by the value objects: error info, UTF-8/BSTR conversion and byte arrays.
#pragma once

#include <string>
#include <string_view>

#include <ole/oleauto.h>
#include <ole/stream.h>

namespace qzvalues {

// Attaches error info with `description` (source `source`) to the thread; returns hr.
HRESULT Fail(HRESULT hr, const std::wstring& description, const wchar_t* source);

std::string Utf8Of(const wchar_t* text, size_t length);
inline std::string Utf8Of(BSTR text) { return Utf8Of(text, SysStringLen(text)); }
BSTR BstrOf(std::string_view utf8);
std::wstring WideOf(std::string_view utf8);

// A VT_ARRAY | VT_UI1 holding a copy of the bytes.
HRESULT BytesToVariant(const void* data, size_t size, VARIANT* out);
// The bytes of a one-dimensional VT_ARRAY | VT_UI1 (also VT_BYREF to one).
HRESULT BytesFromVariant(const VARIANT& bytes, std::string* out);
// Reads the stream from its position to its end.
HRESULT ReadAll(IStream* stream, std::string* out);
// Writes all bytes to the stream.
HRESULT WriteAll(IStream* stream, const void* data, size_t size);

}  // namespace qzvalues
