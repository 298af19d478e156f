// The answer of a map service query handed to its client: the engine's result object
// (a record set, or the holder of the answer's bytes), the answer's bytes and its text.
// The service fills it through IQueryResultSetter; the client reads it through
// IQueryResult.
#pragma once

#include "Carto/CartoProperties.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IQueryResult : IUnknown {
  // The engine's result object (an added reference), or null.
  virtual HRESULT get_Object(IUnknown** object) = 0;
  // A copy of the answer's bytes (VT_UI1), or null when the answer has none.
  virtual HRESULT get_MimeData(SAFEARRAY** data) = 0;
  virtual HRESULT get_Text(BSTR* text) = 0;

 protected:
  ~IQueryResult() = default;
};
OLE_DECLARE_IID(IQueryResult, "{70D47B05-6014-4693-B030-878B6C31FB02}");

struct IQueryResultSetter : IUnknown {
  virtual HRESULT putref_Object(IUnknown* object) = 0;
  // Copies `data` (a one-dimensional VT_UI1 array, or null); E_INVALIDARG for another kind.
  virtual HRESULT put_MimeData(SAFEARRAY* data) = 0;
  virtual HRESULT put_Text(BSTR text) = 0;

 protected:
  ~IQueryResultSetter() = default;
};
OLE_DECLARE_IID(IQueryResultSetter, "{63ED6881-FE0C-411A-8132-81DC16621BB6}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace carto {
inline constexpr CLSID CLSID_QueryResult = OLE_GUID("{966235D2-1FB1-4AE2-B484-21AFDDA0FCFC}");
}  // namespace carto
