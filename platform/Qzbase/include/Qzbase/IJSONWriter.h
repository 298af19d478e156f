// The streaming JSON writer. Output is compact UTF-8. Without an output stream the bytes
// stay in the writer (GetBytes); with one, they are written to the stream each time the
// root value is complete and on Flush. Inside an object every value needs a name; at the
// root and inside an array a name must be null or empty. Misuse (a value where none may
// stand, an unbalanced End, nesting past kQzJSONMaxDepth) gives E_UNEXPECTED or
// E_INVALIDARG with error info. Non-finite doubles are written as null.
#pragma once

#include <ole/stream.h>

#include "Qzbase/IJSONObject.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONWriter : IUnknown {
  // Binds the output (null: the writer's own buffer) and starts a new document.
  virtual HRESULT SetOutput(IStream* output) = 0;
  // Named settings kept for the components that write through this writer (for example
  // "FeatureLimit"); the writer itself does not interpret them.
  virtual HRESULT SetOption(BSTR name, VARIANT value) = 0;
  // VT_EMPTY and S_FALSE when the option is not set.
  virtual HRESULT GetOption(BSTR name, VARIANT* value) = 0;

  virtual HRESULT StartObject(BSTR name) = 0;
  virtual HRESULT EndObject() = 0;
  virtual HRESULT StartArray(BSTR name) = 0;
  virtual HRESULT EndArray() = 0;

  virtual HRESULT WriteString(BSTR name, BSTR value) = 0;
  virtual HRESULT WriteBoolean(BSTR name, VARIANT_BOOL value) = 0;
  virtual HRESULT WriteLong(BSTR name, LONG value) = 0;
  virtual HRESULT WriteInt64(BSTR name, LONGLONG value) = 0;
  virtual HRESULT WriteDouble(BSTR name, double value) = 0;
  virtual HRESULT WriteDoubleWithPrecision(BSTR name, double value, LONG digits) = 0;
  virtual HRESULT WriteNull(BSTR name) = 0;
  // The same value kinds as IJSONObject::AddVariant.
  virtual HRESULT WriteVariant(BSTR name, VARIANT value) = 0;
  // Writes the whole object or array (null writes JSON null).
  virtual HRESULT WriteObject(BSTR name, IJSONObject* value) = 0;
  virtual HRESULT WriteArray(BSTR name, IJSONArray* value) = 0;

  // Writes pending bytes to the output stream.
  virtual HRESULT Flush() = 0;
  // The bytes written so far as VT_ARRAY | VT_UI1 (writers without an output stream).
  virtual HRESULT GetBytes(VARIANT* bytes) = 0;

 protected:
  ~IJSONWriter() = default;
};
OLE_DECLARE_IID(IJSONWriter, "{408CD30C-B7A6-4793-A07C-4181035C66E7}");

// For components that already hold a value as JSON text: writes it in place, with the
// comma and name the writer places before any value. The text must be one whole JSON value
// in UTF-8, made by a JSON writer: it is copied as it is, not read.
struct IJSONRawWriter : IUnknown {
  virtual HRESULT WriteRawValue(BSTR name, const char* json, ULONG length) = 0;

 protected:
  ~IJSONRawWriter() = default;
};
OLE_DECLARE_IID(IJSONRawWriter, "{C04638D2-57C3-4D1F-A93A-76E73AA60382}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

inline constexpr CLSID CLSID_JSONWriter = OLE_GUID("{BEC303DC-37AE-4EB3-92F5-397E5B6E7509}");
