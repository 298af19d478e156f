// The symbol service: a server object whose REST service draws symbols of web styles as
// images ("generateImage") and turns uploaded SVG files into symbol JSON
// ("generateSymbol"). Web styles are registered once and kept in a bounded cache.
#pragma once

#include <Qzbase/RESTSupport.h>
#include <Qzbase/ServerObjectBase.h>
#include <Qzbase/ServerObjectInterfaces.h>

#include <Osmirex/ClassIds.h>

#include "frame/Unknown.h"
#include "webresources/SymbolImage.h"
#include "webresources/SymbolStyleCache.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

namespace ovra {

class SymbolServer final : public Unknown, public ServerObjectBase, public IObjectConstruct, public IObjectActivate {
 public:
  explicit SymbolServer(IUnknown* outer);
  ~SymbolServer() override;

  OVRA_DELEGATING_UNKNOWN()
  HRESULT InternalQueryInterface(REFIID iid, void** out) override;
  const wchar_t* GetClassName() const override { return L"SymbolServer"; }
  HRESULT GetClassID(CLSID* clsid) override;
  const wchar_t* GetErrorSource() const override { return L"\"ovra.SymbolServer\""; }
  const wchar_t* GetHelpFile() const override { return L"\"SymbolServer.hlp\""; }

  // SOAP requests are not served.
  HRESULT HandleSoapOperation(const wchar_t*, ISoapMessage*, ISoapMessage*) override { return E_NOTIMPL; }

  // IObjectConstruct: builds the REST tree and reads the limits ("maxImageSize",
  // "maxImageDpi", "maxScaleFactor", "maxCachedStyles"; defaults in SymbolServiceLimits).
  HRESULT Construct(IPropertySet* properties) override;
  // IObjectActivate: nothing to do.
  HRESULT Activate() override { return S_OK; }
  HRESULT Deactivate() override { return S_OK; }

  static HRESULT HandleREST_RootResource(void* context, const wchar_t* capabilities, RESTSupport::RESTResource* resource,
                                         const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                         const wchar_t* outputFormat, IJSONObject* requestProperties,
                                         IJSONObject** responseProperties, VARIANT* response);
  static HRESULT HandleREST_GenerateImage(void* context, const wchar_t* capabilities,
                                          RESTSupport::RESTResource* resource,
                                          const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                          const wchar_t* outputFormat, IJSONObject* requestProperties,
                                          IJSONObject** responseProperties, VARIANT* response);
  static HRESULT HandleREST_GenerateSymbol(void* context, const wchar_t* capabilities,
                                           RESTSupport::RESTResource* resource,
                                           const RESTSupport::PathValues& pathValues, const wchar_t* operationInput,
                                           const wchar_t* outputFormat, IJSONObject* requestProperties,
                                           IJSONObject** responseProperties, VARIANT* response);

  SymbolStyleCache& Cache() { return cache_; }
  const SymbolServiceLimits& Limits() const { return limits_; }

 private:
  // Logs `text` at level 100 under the operation's method name and answers it as a 400.
  HRESULT Fail(const wchar_t* method, long code, const wchar_t* text, IJSONObject** responseProperties,
               VARIANT* response);

  SymbolServiceLimits limits_;
  SymbolStyleCache cache_;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
