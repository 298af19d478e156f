#include "Qzbase/ByteEncoder.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cstring>
#include <cwctype>
#include <string>
#include <string_view>

#include "Qzbase/Base64.h"
#include "Qzbase/QzObject.h"

namespace {

class ByteEncoder : public QzObject<IByteEncoder> {
 public:
  HRESULT EncodeBytes(SAFEARRAY* bytes, BSTR* text) override {
    if (!text) return E_POINTER;
    *text = nullptr;
    VARTYPE type = VT_EMPTY;
    if (!bytes || SafeArrayGetDim(bytes) != 1 || FAILED(SafeArrayGetVartype(bytes, &type)) || type != VT_UI1)
      return E_INVALIDARG;
    void* raw = nullptr;
    if (FAILED(SafeArrayAccessData(bytes, &raw))) return E_INVALIDARG;
    const std::string encoded =
        QzBase64Encode(std::string_view(static_cast<const char*>(raw), bytes->rgsabound[0].cElements));
    SafeArrayUnaccessData(bytes);
    // Base64 is ASCII: each character widens as it is.
    std::wstring wide(encoded.begin(), encoded.end());
    *text = SysAllocStringLen(wide.data(), static_cast<UINT>(wide.size()));
    return *text ? S_OK : E_OUTOFMEMORY;
  }

  HRESULT ParseLevelOfDetail(BSTR text, LONG* level) override {
    if (!level) return E_POINTER;
    if (!text) return E_INVALIDARG;
    const wchar_t* p = text;
    while (std::iswspace(*p)) ++p;
    if (!std::iswdigit(*p)) return E_INVALIDARG;
    wchar_t* end = nullptr;
    errno = 0;
    const long long value = std::wcstoll(p, &end, 10);
    while (end && std::iswspace(*end)) ++end;
    if (errno == ERANGE || !end || *end != L'\0' || value > 0x7fffffffLL) return E_INVALIDARG;
    *level = static_cast<LONG>(value);
    return S_OK;
  }

  HRESULT DecodeBytes(BSTR text, VARIANT* bytes) override {
    if (!bytes) return E_POINTER;
    VariantInit(bytes);
    if (!text) return E_INVALIDARG;
    std::wstring_view view(text, SysStringLen(text));
    if (view.size() > 5 && view.substr(0, 5) == L"data:") {
      const size_t comma = view.find(L',');
      if (comma == std::wstring_view::npos || comma < 12 || view.substr(comma - 7, 7) != L";base64") return E_INVALIDARG;
      view.remove_prefix(comma + 1);
    }
    if (view.size() / 4 * 3 > kMaxDecodedBytes + 3) return E_INVALIDARG;
    std::string ascii;
    ascii.reserve(view.size());
    for (wchar_t c : view) {
      if (c == L' ' || c == L'\t' || c == L'\r' || c == L'\n') continue;
      if (c > 0x7f) return E_INVALIDARG;
      ascii += static_cast<char>(c);
    }
    std::string decoded;
    if (ascii.empty() || !QzBase64Decode(ascii, &decoded) || decoded.size() > kMaxDecodedBytes) return E_INVALIDARG;
    SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, static_cast<ULONG>(decoded.size()));
    if (!array) return E_OUTOFMEMORY;
    std::memcpy(array->pvData, decoded.data(), decoded.size());
    bytes->vt = VT_ARRAY | VT_UI1;
    bytes->parray = array;
    return S_OK;
  }
};

}  // namespace

static const QzClassRegistrar byteEncoderRegistrar(CLSID_ByteEncoder, L"ByteEncoder", &QzCreateObjectOf<ByteEncoder>);
