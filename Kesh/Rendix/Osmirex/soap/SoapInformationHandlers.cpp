// SOAP handlers of map information, export, find and identify.
#include <Carto/RequestDescriptions.h>
#include <Carto/ServiceDescription.h>
#include <Formix/Geometry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ValueArrays.h>

#include "operations/OperationMessages.h"
#include "operations/OsmirexDocumentInfo.h"
#include "service/LogMessages.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "soap/SoapRequestReader.h"

namespace ovra {
namespace {

constexpr LONG kFindAllLayers = -1;
constexpr LONG kFindVisibleLayers = -2;
constexpr LONG kIdentifyTopmost = -3;
// Outside every option value: the method refuses it.
constexpr LONG kUnknownOption = 0;

}  // namespace

HRESULT Osmirex::HandleSOAP_GetDocumentInfo(Osmirex* service, ISoapMessage*, ISoapMessage* response) {
  ComPtr<IPropertySet> info;
  HRESULT hr = static_cast<IMapServer*>(service)->GetDocumentInfo(&info);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"GetDocumentInfoResponse").Object(info.get());
}

HRESULT Osmirex::HandleSOAP_GetMapName(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::get_MapName");
  LONG index = 0;
  HRESULT hr = reader.Integer(L"Index", true, index);
  if (FAILED(hr)) return hr;
  BString name;
  if (FAILED(hr = static_cast<IMapServer*>(service)->get_MapName(index, name.Out()))) return hr;
  return SoapResultWriter(response, L"GetMapNameResponse").String(name);
}

HRESULT Osmirex::HandleSOAP_GetServerInfo(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::GetServerInfo");
  BString mapName;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  ComPtr<IMapServerInfo> info;
  hr = GetServerInfoInternal(service, mapName, false, &info);
  if (FAILED(hr)) return hr;
  if (hr == S_FALSE) LogModuleMessage(service->Logger(), 2, L"MapServer.GetServerInfo", logmsg::kCodedDomainsLeftOut);
  return SoapResultWriter(response, L"GetServerInfoResponse").Object(info.get());
}

HRESULT Osmirex::HandleSOAP_ExportMapImage(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::ExportMapImage");
  ComPtr<IMapDescription> mapDescription;
  ComPtr<IImageDescription> imageDescription;
  HRESULT hr = reader.ObjectAs(L"MapDescription", L"MapDescription", true, mapDescription);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(L"ImageDescription", L"ImageDescription", true, imageDescription))) return hr;
  ComPtr<IUnknown> image;
  hr = static_cast<IMapServer*>(service)->ExportMapImage(mapDescription.get(), imageDescription.get(), &image);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"ExportMapImageResponse").Object(image.get());
}

HRESULT Osmirex::HandleSOAP_Find(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::Find");
  ComPtr<IMapDescription> mapDescription;
  ComPtr<IImageDisplay> imageDisplay;
  BString searchString, searchFields, optionText;
  VARIANT_BOOL contains = VARIANT_FALSE;
  ComPtr<ILongArray> layerIds;
  HRESULT hr = reader.ObjectAs(L"MapDescription", L"MapDescription", true, mapDescription);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(L"MapImageDisplay", L"ImageDisplay", true, imageDisplay))) return hr;
  if (FAILED(hr = reader.String(L"SearchString", true, searchString))) return hr;
  if (FAILED(hr = reader.Boolean(L"Contains", false, contains))) return hr;
  if (FAILED(hr = reader.String(L"SearchFields", false, searchFields))) return hr;
  LONG option = kFindAllLayers;
  if (FAILED(hr = reader.String(L"FindOption", false, optionText))) return hr;
  if (hr == S_OK) {
    if (optionText == L"ovraFindVisibleLayers")
      option = kFindVisibleLayers;
    else if (optionText == L"ovraFindAllLayers")
      option = kFindAllLayers;
    else
      option = kUnknownOption;
  }
  if (FAILED(hr = reader.ObjectAs(L"LayerIDs", L"ArrayOfInt", false, layerIds))) return hr;
  ComPtr<IUnknown> results;
  hr = static_cast<IMapServer*>(service)->Find(mapDescription.get(), imageDisplay.get(), searchString, contains,
                                               searchFields, option, layerIds.get(), &results);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"FindResponse").Object(results.get());
}

HRESULT Osmirex::HandleSOAP_Identify(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::Identify");
  ComPtr<IMapDescription> mapDescription;
  ComPtr<IImageDisplay> imageDisplay;
  ComPtr<IGeometry> shape;
  ComPtr<ILongArray> layerIds;
  LONG tolerance = 0;
  BString optionText;
  HRESULT hr = reader.ObjectAs(L"MapDescription", L"MapDescription", true, mapDescription);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(L"MapImageDisplay", L"ImageDisplay", true, imageDisplay))) return hr;
  if (FAILED(hr = reader.ObjectAs(L"SearchShape", L"Geometry", true, shape))) return hr;
  if (FAILED(hr = reader.Integer(L"Tolerance", false, tolerance))) return hr;
  LONG option = kIdentifyTopmost;
  if (FAILED(hr = reader.String(L"IdentifyOption", false, optionText))) return hr;
  if (hr == S_OK) option = IdentifyOptionFromString(optionText.c_str());
  if (FAILED(hr = reader.ObjectAs(L"LayerIDs", L"ArrayOfInt", false, layerIds))) return hr;
  ComPtr<IUnknown> results;
  hr = static_cast<IMapServer*>(service)->Identify(mapDescription.get(), imageDisplay.get(), shape.get(), tolerance,
                                                   option, layerIds.get(), &results);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"IdentifyResponse").Object(results.get());
}

}  // namespace ovra
