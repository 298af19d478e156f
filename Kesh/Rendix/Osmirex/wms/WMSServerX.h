// The WMS server extension of a map service. The host calls Init, Construct, then per
// request GetToPost and get_Data, then Shutdown. Per-request state (map name, allow flags,
// layer table, "OnlineResource") lives in the object: one request at a time, which the
// host's lease of the service object and its extension guarantees.
#pragma once

#include <clocale>
#include <cstdint>
#include <functional>
#include <string>

#include <ole/comptr.h>

#include <Carto/ServiceDescription.h>
#include <Qzbase/RequestStatistics.h>
#include <Qzbase/ServerLogger.h>
#include <Qzbase/ServerObjectInterfaces.h>

#include <Osmirex/ClassIds.h>
#include <Osmirex/MapServerInterfaces.h>

#include "frame/ClassShell.h"
#include "wms/SLDocument.h"
#include "wms/SupportedCRSList.h"
#include "wms/WMSExceptionReport.h"
#include "wms/WMSInterfaces.h"
#include "wms/WMSLayerTable.h"

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
#endif

struct IXMLElement;
struct ISQLCheck;
struct ITable;
struct IWorkspaceFactory;
struct IWorkspace;

namespace ovra {

// A property of the set as text; empty when it is missing.
std::wstring GetPropertyString(IPropertySet* properties, const wchar_t* name);
// The version code (100, 110, 111, 130) of a version text; an empty text adds its error.
int NegotiateVersion(const std::wstring& version, WMSErrorList& errors);
// The attribute of the request's root element; false and empty text when absent.
bool ReadRequestParameter(IXMLElement* request, const wchar_t* name, std::wstring* value);
// The text with the values of token and password parameters (key=value or key="value")
// replaced, for the log.
std::wstring MaskRequestSecrets(const std::wstring& text);

class WMSServerX final
    : public ClassShell<&CLSID_WMSServerX, IWMSServer, IServerObjectExtension, IObjectConstruct, IObjectActivate,
                        IServerObjectRetirement> {
 public:
  explicit WMSServerX(IUnknown* outer);
  ~WMSServerX() override;
  const wchar_t* GetClassName() const override { return L"WMSServerX"; }
  const wchar_t* GetErrorSource() const override { return L"WMSServerX"; }
  // IWMSServer
  HRESULT GetToPost(BSTR queryString, BSTR* xmlRequest) override;
  HRESULT get_Data(BSTR allowedRequests, BSTR xmlRequest, BSTR* contentType, SAFEARRAY** response) override;
  HRESULT SetProperty(BSTR name, BSTR value) override;
  // IServerObjectExtension
  HRESULT Init(IServerObjectHelper* helper) override;
  HRESULT Shutdown() override;
  // IObjectConstruct
  HRESULT Construct(IPropertySet* properties) override;
  // IObjectActivate
  HRESULT Activate() override { return S_OK; }
  HRESULT Deactivate() override { return S_OK; }
  // IServerObjectRetirement: once a request could not put a layer's data connection back,
  // the service's layers are no longer the document's, so the host replaces the object.
  HRESULT get_MustRetire(VARIANT_BOOL* retire) override {
    if (!retire) return E_POINTER;
    *retire = restoreFailed_ ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
  }
  // Set by a request whose data connection snapshot could not restore.
  void MarkRestoreFailed() { restoreFailed_ = true; }

  // The service description of the request's map (cached 30 s without a map name); may be null.
  HRESULT GetMapServerInfo(IMapServerInfo** info);
  void WriteExceptionReport(int version, const std::wstring& exceptionFormat, const WMSReportImage& image,
                            const WMSErrorList& errors, IStream* stream, std::wstring* contentType) const;
  void SetOnlineResource();
  // GetMap: the image, or the exception report, into the stream with its content type.
  void GetMap(IXMLElement* request, IStream* stream, std::wstring* contentType);
  // GetFeatureInfo: the feature information, or the exception report, into the stream.
  void GetFeatureInfo(IXMLElement* request, IStream* stream, std::wstring* contentType);
  // The service legend of a layer of the layer table: measured into width and height (at
  // least as given, at most the maximum image size), and drawn into `stream` when one is
  // given. A layer the table does not hold, or a failed legend call, changes nothing.
  void DrawServiceLegend(LONG layerId, const std::wstring& format, bool transparent, uint32_t background, LONG* width,
                         LONG* height, IStream* stream, IMapServerInfo* info);
  // The capabilities document of the request's version, or the publisher's own file.
  void GetCapabilities(IXMLElement* request, IStream* stream, std::wstring* contentType);
  // The requested layers' styles of the service's own SLD document, as an SLD document.
  void GetStyles(IXMLElement* request, IStream* stream, std::wstring* contentType);
  // The legend of one layer: the service's, or that of a user style of an SLD document.
  void GetLegendGraphic(IXMLElement* request, IStream* stream, std::wstring* contentType);

  // The clock of the description cache, as an OLE automation date in UTC.
  void SetClock(std::function<double()> clock) { clock_ = std::move(clock); }
  // When the cached description was fetched (0: never).
  double DescriptionTime() const { return cacheTime_; }

  // What Construct and the requests read (for the handlers and tests).
  IPropertySet* Properties() const { return properties_.get(); }
  const WMSLayerTable& LayerTable() const { return layerTable_; }
  const SLDocument& CustomSLD() const { return customSLD_; }
  const std::wstring& MapName() const { return mapName_; }
  bool DoSwapAxis() const { return doSwapAxis_; }
  bool Reaspect() const { return reaspect_; }
  bool InheritLayerNames() const { return inheritLayerNames_; }
  const std::wstring& NamedLayersMode() const { return namedLayersMode_; }
  LONG IdentifyTolerance() const { return identifyTolerance_; }
  LONG MaxImageWidth() const { return maxImageWidth_; }
  LONG MaxImageHeight() const { return maxImageHeight_; }
  double DefaultResolution() const { return defaultResolution_; }
  bool Allowed(const std::wstring& request) const;
  const ServerLogger& Logger() const { return logger_; }
  ISQLCheck* WhereClauseChecker() const { return whereClauseChecker_.get(); }
  // The coordinate systems the service offers, filled by Construct.
  const SupportedCRSList& CRSList() const { return supportedCRS_; }
  // The table behind a layer of the request's map (null for a group or a layer without data).
  ComPtr<ITable> LayerDataTable(LONG layerId) const;
  // The map service this extension serves (null while it has none).
  ComPtr<IMapServer> MapServerObject() const;

 private:
  ComPtr<IServerObject> ServerObject() const;
  // A request not served by this extension yet: its exception report.
  void AnswerNotServed(const wchar_t* request, IStream* stream, std::wstring* contentType) const;

  ComPtr<IServerObjectHelper> helper_;
  ServerLogger logger_{L"WMSServer"};
  ComPtr<IRequestTimers> statistics_;
  LONG maxImageWidth_ = 2048, maxImageHeight_ = 2048;
  ComPtr<IPropertySet> properties_;
  bool doSwapAxis_ = true;
  SLDocument customSLD_;
  ComPtr<IWorkspaceFactory> scratchFactory_;
  ComPtr<IWorkspace> scratchWorkspace_;  // the system temporary folder
  ComPtr<IMapServerInfo> cachedInfo_;
  double cacheTime_ = 0;
  WMSLayerTable layerTable_;
  bool inheritLayerNames_ = false;
  std::wstring namedLayersMode_;
  bool reaspect_ = false;
  double defaultResolution_ = 96.0;
  LONG identifyTolerance_ = 3;
  std::wstring mapName_;
  ComPtr<ISQLCheck> whereClauseChecker_;
  locale_t numberLocale_ = nullptr;
  bool allowLegendGraphic_ = true, allowSchemaExtension_ = true, allowFeatureInfo_ = true, allowStyles_ = true;
  std::function<double()> clock_;
  SupportedCRSList supportedCRS_{logger_};
  bool restoreFailed_ = false;
};

}  // namespace ovra

#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
