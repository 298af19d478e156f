// The CIM JSON version translator: brings CIM JSON written by this platform to a target
// CIM version. This platform writes one CIM version only, so translation keeps the JSON
// as it is and stamps the target version into its "version" member.
#pragma once

#include <ole/oleauto.h>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IJSONObject;

struct ICIMJSONTranslator : IUnknown {
  // Prepares for a target version; the two numbers and the JSON object are kept for
  // callers that pass them and not read.
  virtual HRESULT Prepare(LONG flags, LONG depth, BSTR targetVersion, IJSONObject* json) = 0;
  virtual HRESULT get_TargetVersion(BSTR* version) = 0;
  // Rewrites the JSON in place for the prepared version; E_UNEXPECTED when unprepared.
  virtual HRESULT Translate(IJSONObject* json) = 0;

 protected:
  ~ICIMJSONTranslator() = default;
};
OLE_DECLARE_IID(ICIMJSONTranslator, "{15FD86A5-E665-47E7-A991-8F31ABEE71ED}");
inline constexpr CLSID CLSID_CIMJSONTranslator = OLE_GUID("{CFF64D08-4DF4-433C-809F-6F653DE2331C}");

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
