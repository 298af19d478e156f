/*
 * Builds the service object and its REST tree, and answers the root resource itself. Construct
 * must run before requests: it reads the limits, resizes the style cache to match, then attaches
 * the two operations to the root. The handlers are static and reach the object through their
 * context argument, so the limits and the cache are state shared by its requests. Fail is the
 * common error exit of the operations.
 */
#include "webresources/SymbolServer.h"

#include <Qzbase/PropertySet.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>

#include "frame/ModuleState.h"
#include "frame/TypedCreators.h"

namespace ovra {
namespace {

// A whole-number or number property within [low, high]; other values keep `value`.
template <class T>
void ReadLimit(IPropertySet* properties, const wchar_t* name, T low, T high, T& value) {
  // Reads through a double, so a numeric text such as "512" counts too, and a fraction in range is
  // cut for a long (512.7 gives 512). The range test comes before the cast, which keeps the cast
  // within T; a NaN fails both comparisons and leaves `value` alone.
  Variant read;
  if (FAILED(properties->GetProperty(BString(name), &read))) return;
  if (FAILED(VariantChangeType(&read, &read, 0, VT_R8)) || read.vt != VT_R8) return;
  const double number = read.dblVal;
  if (number >= static_cast<double>(low) && number <= static_cast<double>(high)) value = static_cast<T>(number);
}

}  // namespace

// cache_ reads limits_, so limits_ must stay declared before cache_ in the class; members are
// initialized in declaration order.
SymbolServer::SymbolServer(IUnknown* outer)
    : Unknown(outer), ServerObjectBase(L"SymbolServer", L""), cache_(limits_.maxCachedStyles) {}

SymbolServer::~SymbolServer() = default;

HRESULT SymbolServer::InternalQueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (iid == IID_IObjectConstruct) return Answer(static_cast<IObjectConstruct*>(this), out);
  if (iid == IID_IObjectActivate) return Answer(static_cast<IObjectActivate*>(this), out);
  if (iid == IID_IRESTRequestHandler) return Answer(static_cast<IRESTRequestHandler*>(this), out);
  // One IRequestHandler2 pointer answers both ids. The casts matter in this method: with several
  // bases each interface has its own address inside the object.
  if (iid == IID_IRequestHandler || iid == IID_IRequestHandler2) return Answer(static_cast<IRequestHandler2*>(this), out);
  if (iid == IID_ILogSupport) return Answer(static_cast<ILogSupport*>(this), out);
  return Unknown::InternalQueryInterface(iid, out);
}

HRESULT SymbolServer::GetClassID(CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = CLSID_SymbolServer;
  return S_OK;
}

HRESULT SymbolServer::Construct(IPropertySet* properties) {
  if (!properties) return E_POINTER;
  Logger().LogMessage(3, L"SymbolServer.Construct", 9000, String(5089, ResourceModule()).c_str());
  // A value out of range is ignored, not clamped: maxImageSize 20000 exceeds 16384, so the default
  // 2048 stays.
  ReadLimit<long>(properties, L"maxImageSize", 1, 16384, limits_.maxImageSize);
  ReadLimit<long>(properties, L"maxImageDpi", 1, 9600, limits_.maxImageDpi);
  ReadLimit<double>(properties, L"maxScaleFactor", 1, 1000, limits_.maxScaleFactor);
  ReadLimit<long>(properties, L"maxCachedStyles", 1, 100000, limits_.maxCachedStyles);
  // The constructor sized the cache from the default limit, so a configured value takes effect
  // only through this call.
  cache_.SetCapacity(static_cast<size_t>(limits_.maxCachedStyles));

  RESTSupport::RESTDispatcher& dispatcher = Dispatcher();
  RESTSupport::RESTResource* root = dispatcher.CreateRESTResource(L"", &SymbolServer::HandleREST_RootResource, false);
  HRESULT hr = dispatcher.Init(this, root, nullptr);
  if (FAILED(hr)) return hr;
  RESTSupport::RESTResource* image = dispatcher.CreateRESTOperation(
      L"generateImage", &SymbolServer::HandleREST_GenerateImage,
      {L"webstyle", L"symbolName", L"dictionaryFeatures", L"dpi", L"scaleFactor", L"centerAnchorPoint", L"size",
       L"imageformat"},
      {L"image"});
  RESTSupport::RESTResource* symbol = dispatcher.CreateRESTOperation(
      L"generateSymbol", &SymbolServer::HandleREST_GenerateSymbol, {L"svgImage"}, {L"json"});
  // The second operation is not added when the first fails, and hr holds the code of the one that
  // failed.
  if (FAILED(hr = root->AddOperation(image)) || FAILED(hr = root->AddOperation(symbol))) return hr;
  Logger().LogMessage(3, L"SymbolServer.Construct", 9002, String(5090, ResourceModule()).c_str());
  return S_OK;
}

HRESULT SymbolServer::HandleREST_RootResource(void*, const wchar_t*, RESTSupport::RESTResource*,
                                              const RESTSupport::PathValues&, const wchar_t*, const wchar_t*,
                                              IJSONObject*, IJSONObject** responseProperties, VARIANT* response) {
  if (!responseProperties || !response) return E_POINTER;
  // Everything that can fail is built before the out arguments are touched, so an error return
  // leaves them as they came in.
  ComPtr<IJSONObject> contents = CreateJSONObject(), answer = CreateJSONObject(), properties = CreateJSONObject();
  if (!contents || !answer || !properties) return E_OUTOFMEMORY;
  HRESULT hr = S_OK;
  if (FAILED(hr = contents->AddString(BString(L"name"), BString(L"SymbolServer"))) ||
      FAILED(hr = contents->AddString(BString(L"serviceDescription"), BString(L"Symbol utility service"))) ||
      FAILED(hr = RESTSupport::AddRESTCurrentVersion(contents, L"currentVersion", true)) ||
      FAILED(hr = answer->AddObject(BString(L"contents"), contents)) ||
      FAILED(hr = properties->AddString(BString(L"Content-Type"), BString(L"application/json"))))
    return hr;
  VariantClear(response);
  response->vt = VT_UNKNOWN;
  response->punkVal = answer.Detach();
  // The caller's pointer may already hold an object; its reference is released before the pointer
  // is overwritten.
  if (*responseProperties) (*responseProperties)->Release();
  *responseProperties = properties.Detach();
  // Clears the thread's COM error object, so an error left by an earlier call is not taken for one
  // of this request.
  SetErrorInfo(0, nullptr);
  return S_OK;
}

HRESULT SymbolServer::Fail(const wchar_t* method, long code, const wchar_t* text, IJSONObject** responseProperties,
                           VARIANT* response) {
  // The return value is that of HandleError, not the failure that led here, so the operations can
  // return it directly. Existing properties are released and nulled first, so that HandleError
  // does not start from those of a half-built answer.
  if (Logger().WillLog(100)) Logger().LogMessage(100, method, code, text);
  SetErrorInfo(0, nullptr);
  if (responseProperties && *responseProperties) {
    (*responseProperties)->Release();
    *responseProperties = nullptr;
  }
  HRESULT hr = RESTSupport::HandleError(400, text, responseProperties, response);
  SetErrorInfo(0, nullptr);
  return hr;
}

}  // namespace ovra
