/*
 * Starts up and configures the WMS extension object and answers what its request handlers ask
 * about the map service. ServerObject reaches the service through the helper stored by Init, so
 * Init has to run before Construct, which also checks the identify tolerance against the image
 * limits Init read. Construct copies the configuration into the property set and then reads its
 * settings back from there, so values stored earlier through SetProperty count too.
 * GetMapServerInfo supplies the description behind the layer table and the list of coordinate
 * systems, from a short-lived cache when the default map is meant.
 */
#include "wms/WMSServerX.h"

#include <chrono>
#include <filesystem>
#include <cwchar>
#include <mutex>

#include <Qzbase/BString.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/String.h>
#include <Qzbase/Variant.h>
#include <Tabulon/ClassIds.h>
#include <Tabulon/SQLCheck.h>
#include <Tabulon/Table.h>
#include <Tabulon/Workspace.h>

#include "frame/TypedCreators.h"
#include "service/MapServerInitInterfaces.h"
#include "wms/XMLDocumentLoader.h"

namespace ovra {
namespace {

// One mutex shared by all instances; as a function-local static it is initialized on first use,
// safely even when threads race to it.
std::mutex& ConstructionLock() {
  static std::mutex lock;
  return lock;
}

// 30 seconds, in days.
constexpr double kDescriptionLifetime = 0.00034722222222222224;

// Day 25569 is 1970-01-01 counted from the OLE epoch 1899-12-30, so 43200 seconds after the Unix
// epoch gives 25569.5.
double OleNow() {
  using namespace std::chrono;
  const double seconds = duration<double>(system_clock::now().time_since_epoch()).count();
  return seconds / 86400.0 + 25569.0;
}

bool TextIs(const std::wstring& text, const wchar_t* word) { return String(text).EqualsNoCase(word); }

}  // namespace

// Non-string values are converted to text. A missing property, a failed conversion and a stored
// empty string all come back empty, so callers cannot tell them apart.
std::wstring GetPropertyString(IPropertySet* properties, const wchar_t* name) {
  if (!properties || !name) return {};
  Variant value;
  if (FAILED(properties->GetProperty(BString(name), &value))) return {};
  // A null BSTR is a valid empty string, but building a std::wstring from a null pointer is
  // undefined.
  if (value.vt == VT_BSTR) return value.bstrVal ? value.bstrVal : L"";
  Variant text;
  if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR)) || text.vt != VT_BSTR) return {};
  return text.bstrVal ? text.bstrVal : L"";
}

WMSServerX::WMSServerX(IUnknown* outer) : ClassShell(outer), clock_(&OleNow) {
  ComPtr<IUnknown> statistics = CreateAs<IUnknown>(CLSID_RequestStatistics);
  statistics_ = statistics.As<IRequestTimers>();
  whereClauseChecker_ = CreateAs<ISQLCheck>(tabulon::CLSID_QueryTextChecker);
  // Held until the constructor returns, so it covers the creation of both the property set and the
  // numeric locale.
  std::lock_guard<std::mutex> guard(ConstructionLock());
  properties_ = CreateAs<IPropertySet>(CLSID_PropertySet);
  numberLocale_ = newlocale(LC_NUMERIC_MASK, "C", nullptr);
}

WMSServerX::~WMSServerX() {
  if (numberLocale_) freelocale(numberLocale_);
}

// Null before Init and again after Shutdown, because both leave helper_ unset.
ComPtr<IServerObject> WMSServerX::ServerObject() const {
  ComPtr<IServerObject> object;
  if (helper_) helper_->get_ServerObject(&object);
  return object;
}

// Names match without regard to case. GetCapabilities and GetMap cannot be switched off, and an
// unknown name is refused.
bool WMSServerX::Allowed(const std::wstring& request) const {
  if (TextIs(request, L"GetCapabilities") || TextIs(request, L"GetMap")) return true;
  if (TextIs(request, L"GetLegendGraphic")) return allowLegendGraphic_;
  if (TextIs(request, L"GetSchemaExtension")) return allowSchemaExtension_;
  if (TextIs(request, L"GetFeatureInfo")) return allowFeatureInfo_;
  if (TextIs(request, L"GetStyles")) return allowStyles_;
  return false;
}

HRESULT WMSServerX::Init(IServerObjectHelper* helper) {
  helper_ = helper;
  ComPtr<IServerObject> object = ServerObject();
  ComPtr<IDynamicMapServer> dynamic = object.As<IDynamicMapServer>();
  ComPtr<IMapServerInit2> init = object.As<IMapServerInit2>();
  if (!dynamic || !init) return E_FAIL;
  init->get_MaxImageWidth(&maxImageWidth_);
  init->get_MaxImageHeight(&maxImageHeight_);
  // The returned description is dropped here, but without a map name the call leaves it in the
  // cache, where Construct can pick it up within the lifetime.
  ComPtr<IMapServerInfo> info;
  GetMapServerInfo(&info);
  scratchFactory_ = CreateAs<IWorkspaceFactory>(tabulon::CLSID_FolderWorkspaceFactory);
  if (!scratchFactory_) return E_FAIL;
  // The system temporary folder as the scratch workspace; a folder that does not open
  // leaves none.
  scratchWorkspace_ = nullptr;
  // The error_code overload reports a missing temporary folder without throwing out of this COM
  // method.
  std::error_code ec;
  const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
  if (!ec && FAILED(scratchFactory_->OpenFromFile(BString(temp.wstring()), &scratchWorkspace_))) scratchWorkspace_ = nullptr;
  // A scratch folder that failed to open is not fatal, so its error information must not linger
  // beside the S_OK.
  SetErrorInfo(0, nullptr);
  return S_OK;
}

HRESULT WMSServerX::Shutdown() {
  helper_ = nullptr;
  return S_OK;
}

// Stores the text only; members such as doSwapAxis_ are derived from the set in Construct. Null
// arguments are ignored and still give S_OK.
HRESULT WMSServerX::SetProperty(BSTR name, BSTR value) {
  if (!name || !value || !properties_) return S_OK;
  properties_->SetProperty(name, Variant(static_cast<const wchar_t*>(value)));
  return S_OK;
}

HRESULT WMSServerX::Construct(IPropertySet* configuration) {
  logger_.LogMessage(3, L"WMSServer.Construct", 16002, L"Construct started.");
  if (!configuration) {
    logger_.LogMessage(1, L"WMSServer.Construct", 16004, L"Exception occured.");
    return RaiseErrorInfo(this, E_POINTER, 5491, L"Exception occured.", IID_IObjectConstruct);
  }
  Variant names, values;
  if (SUCCEEDED(configuration->GetAllProperties(&names, &values)) && names.vt == (VT_ARRAY | VT_VARIANT) &&
      values.vt == (VT_ARRAY | VT_VARIANT)) {
    // With these defaults the loop does not run when the bounds cannot be read.
    LONG low = 0, high = -1;
    SafeArrayGetLBound(names.parray, 1, &low);
    SafeArrayGetUBound(names.parray, 1, &high);
    for (LONG i = low; i <= high; ++i) {
      Variant name, value, text;
      if (FAILED(SafeArrayGetElement(names.parray, &i, &name)) || name.vt != VT_BSTR) continue;
      // The two arrays are parallel. An index that the values array lacks makes this call fail,
      // and that name is skipped.
      if (FAILED(SafeArrayGetElement(values.parray, &i, &value))) continue;
      if (value.vt == VT_BSTR) {
        text = value;
      } else if (FAILED(VariantChangeType(&text, &value, 0, VT_BSTR))) {
        continue;
      }
      if (properties_) properties_->SetProperty(name.bstrVal, text);
    }
  }
  ComPtr<IMapServerInfo> info;
  GetMapServerInfo(&info);

  // The defaults differ: axis swapping stays on unless the text is "false", while the next two
  // settings stay off unless it is "true".
  doSwapAxis_ = !TextIs(GetPropertyString(properties_, L"DoSwapAxis"), L"false");
  reaspect_ = TextIs(GetPropertyString(properties_, L"Reaspect"), L"true");
  inheritLayerNames_ = TextIs(GetPropertyString(properties_, L"InheritLayerNames"), L"true");
  const std::wstring mode = GetPropertyString(properties_, L"namedLayersMode");
  namedLayersMode_ = TextIs(mode, L"allLayers") ? L"allLayers" : TextIs(mode, L"groupLayers") ? L"groupLayers" : L"";
  const std::wstring tolerance = GetPropertyString(properties_, L"IdentifyToleranceInPixel");
  if (!tolerance.empty()) {
    wchar_t* end = nullptr;
    const long n = std::wcstol(tolerance.c_str(), &end, 10);
    // The whole text must be a number. With limits of 2048 and 1024, 1 to 2048 is accepted; "12px"
    // stops at the "p" and keeps the previous tolerance, initially 3.
    if (end && *end == 0 && n >= 1 && n <= std::max(maxImageWidth_, maxImageHeight_)) identifyTolerance_ = n;
  }
  ComPtr<IMapLayerInfos> layers;
  if (info) info->get_MapLayerInfos(&layers);
  // Has to precede the parsing of the custom SLD below, which is given this table.
  BuildWMSLayerTable(layerTable_, layers, inheritLayerNames_);
  // Duplicates are only logged; construction goes on and still succeeds.
  if (inheritLayerNames_ && layerTable_.duplicatesFound)
    logger_.LogMessage(2, L"WMSServer.Construct", 16000, L"Duplicated layer names are not allowed.");
  ComPtr<ISpatialReference> mapReference;
  ComPtr<IMapDescription> mapDescription;
  if (info && SUCCEEDED(info->get_DefaultMapDescription(&mapDescription)) && mapDescription) {
    ComPtr<IUnknown> reference;
    mapDescription->get_SpatialReference(&reference);
    mapReference = reference.As<ISpatialReference>();
  }
  supportedCRS_.Fill(mapReference.get(), doSwapAxis_, GetPropertyString(properties_, L"ListSupportedCRS"),
                     GetPropertyString(properties_, L"ListCustomCRS"));
  // The service's own SLD document; a document that does not load or parse leaves it empty.
  const std::wstring customSLDPath = GetPropertyString(properties_, L"PathToCustomSLDFile");
  std::wstring customSLDText;
  if (!customSLDPath.empty() && LoadXMLDocumentText(customSLDPath, XMLSourceOrigin::Configured, &customSLDText))
    customSLD_.parse(ServerObject().As<IMapServer>().get(), layerTable_, customSLDText);
  logger_.LogMessage(3, L"WMSServer.Construct", 16003, L"Construct ended.");
  return S_OK;
}

// S_OK does not promise a description: *out is null when there is no map server or the fetch
// failed, so callers must test the pointer. A non-null result carries its own reference, which the
// caller releases.
HRESULT WMSServerX::GetMapServerInfo(IMapServerInfo** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  ComPtr<IMapServer> server = ServerObject().As<IMapServer>();
  if (!server) return S_OK;
  BString defaultName;
  server->get_DefaultMapName(&defaultName);
  // A named map bypasses the cache, which holds the default map only. If the name yields no
  // description, the default map's is returned instead.
  if (!mapName_.empty()) {
    ComPtr<IMapServerInfo> info;
    if (FAILED(server->GetServerInfo(BString(mapName_), &info)) || !info) {
      info = nullptr;
      server->GetServerInfo(defaultName, &info);
    }
    SetErrorInfo(0, nullptr);
    *out = info.Detach();
    return S_OK;
  }
  const double now = clock_ ? clock_() : OleNow();
  // A description fetched 30 seconds ago may still be served, one of 31 seconds is fetched again.
  // Copying the pointer before Detach gives the caller a reference while the cache keeps its own.
  if (cachedInfo_ && now - cacheTime_ <= kDescriptionLifetime) {
    *out = ComPtr<IMapServerInfo>(cachedInfo_).Detach();
    return S_OK;
  }
  // The time is recorded even if the fetch fails, yet the null cachedInfo_ makes the next call try
  // again.
  cacheTime_ = now;
  cachedInfo_ = nullptr;
  server->GetServerInfo(defaultName, &cachedInfo_);
  SetErrorInfo(0, nullptr);
  *out = ComPtr<IMapServerInfo>(cachedInfo_).Detach();
  return S_OK;
}

}  // namespace ovra

namespace ovra {

// Uses the request's map name, or the service's default map when there is none. A failed lookup
// returns null and clears the error information, so a layer without data does not look like an
// error.
ComPtr<ITable> WMSServerX::LayerDataTable(LONG layerId) const {
  ComPtr<IMapServerDataAccess> access = ServerObject().As<IMapServerDataAccess>();
  if (!access) return nullptr;
  std::wstring map = mapName_;
  if (map.empty()) {
    BString defaultName;
    ComPtr<IMapServer> server = ServerObject().As<IMapServer>();
    if (server) server->get_DefaultMapName(&defaultName);
    map = defaultName.c_str();
  }
  ComPtr<IUnknown> source;
  if (FAILED(access->GetDataSource(BString(map), layerId, &source)) || !source) {
    SetErrorInfo(0, nullptr);
    return nullptr;
  }
  return source.As<ITable>();
}

}  // namespace ovra
