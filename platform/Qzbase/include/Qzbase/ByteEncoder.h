// The service object's text conversions: image bytes as base64 text (embedded image data)
// and level-of-detail texts as numbers (service properties).
#pragma once

#include <cstddef>

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IByteEncoder : IUnknown {
  // The bytes of a one-dimensional VT_UI1 array as padded base64 text. E_POINTER without
  // `text`, E_INVALIDARG for a null array or one of another element type.
  virtual HRESULT EncodeBytes(SAFEARRAY* bytes, BSTR* text) = 0;
  // The whole text (spaces around it allowed) as a level of 0 or more. E_INVALIDARG, the
  // level untouched, for anything else.
  virtual HRESULT ParseLevelOfDetail(BSTR text, LONG* level) = 0;
  // Padded base64 text (blanks and line breaks between its characters allowed, an
  // optional "data:<type>;base64," prefix) as a VT_ARRAY | VT_UI1 variant. E_INVALIDARG
  // for text that is not base64 or decodes to more than kMaxDecodedBytes.
  virtual HRESULT DecodeBytes(BSTR text, VARIANT* bytes) = 0;

 protected:
  ~IByteEncoder() = default;
};
OLE_DECLARE_IID(IByteEncoder, "{65F683F5-9D6F-4AE6-A597-3CF1247CBD2F}");

inline constexpr size_t kMaxDecodedBytes = 64u << 20;

inline constexpr CLSID CLSID_ByteEncoder = OLE_GUID("{DCB0F748-2D17-40B5-90C2-7D0B39660405}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
