// The JSON reader: parses a text or a stream once and hands out its root value. Parse
// failures give E_INVALIDARG with error info naming the offset, and leave no root.
#pragma once

#include "Qzbase/IJSONObject.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONReader : IUnknown {
  virtual HRESULT ReadFromString(BSTR json) = 0;
  // Reads the stream (UTF-8, an optional byte-order mark) from its position to its end.
  virtual HRESULT ReadFromStream(IStream* stream) = 0;
  // ovraJSONNone before a successful read.
  virtual HRESULT GetRootType(ovraJSONType* type) = 0;
  // A new object or array holding the root; E_UNEXPECTED when the root is of another kind.
  virtual HRESULT ReadObject(IJSONObject** object) = 0;
  virtual HRESULT ReadArray(IJSONArray** array) = 0;

 protected:
  ~IJSONReader() = default;
};
OLE_DECLARE_IID(IJSONReader, "{48105A80-E0DC-4D69-BB61-3DF74CAFA52C}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_JSONReader = OLE_GUID("{B4578901-05DE-4BDA-AAEB-849EC52102B1}");
