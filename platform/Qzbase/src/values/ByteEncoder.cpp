#include "Qzbase/ByteEncoder.h"

#include <cerrno>
#include <climits>
#include <cwchar>
#include <cwctype>
#include <string>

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
};

}  // namespace

static const QzClassRegistrar byteEncoderRegistrar(CLSID_ByteEncoder, L"ByteEncoder", &QzCreateObjectOf<ByteEncoder>);
