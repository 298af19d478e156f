// The .glb reader: checks a binary glTF container and hands out its glTF JSON with the
// binary chunk as a base64 data URI of buffer 0, so that the model is one JSON document.
#pragma once

#include <ole/oleauto.h>

struct IJSONObject;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IGlbReader : IUnknown {
  // Reads the file at `path` into a new JSON object. E_POINTER without path or out;
  // E_INVALIDARG (error info naming the fault) for a file that is missing, larger than
  // kMaxGlbBytes, truncated, of another magic or version, with chunks past its end, JSON
  // that does not parse or nests too deep, buffers other than the binary chunk or data
  // URIs, or buffer views out of their buffer's range.
  virtual HRESULT ReadGlb(BSTR path, IJSONObject** gltf) = 0;

 protected:
  ~IGlbReader() = default;
};
OLE_DECLARE_IID(IGlbReader, "{3AACC9EE-F7DC-4872-B484-06DB2ACB1F6A}");
inline constexpr CLSID CLSID_GlbReader = OLE_GUID("{97461EAB-792E-49E9-9774-652393A11CC1}");

// Models larger than this are refused before they are read.
inline constexpr unsigned long long kMaxGlbBytes = 64ull * 1024 * 1024;

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
