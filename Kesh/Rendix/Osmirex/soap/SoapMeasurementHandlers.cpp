// SOAP handlers of statistics, measurement, legends, SQL syntax, the scale bar, the
// service configuration and data classes.
#include <string>

#include <Carto/Colors.h>
#include <Carto/RequestDescriptions.h>
#include <Formix/Geometry.h>
#include <Qzbase/PropertySet.h>
#include <Qzbase/ServerObjectInterfaces.h>
#include <Qzbase/ValueArrays.h>
#include <Servimo/PageLayout.h>
#include <Tabulon/QueryFilter.h>

#include "frame/TypedCreators.h"
#include "service/Osmirex.h"
#include "service/OsmirexInternal.h"
#include "soap/SoapRequestReader.h"

namespace ovra {
namespace {

constexpr LONG kWhite = 0xFFFFFF;

// "MapDescription" and the image display under `displayElement`, both required.
HRESULT ReadMapAndDisplay(SoapRequestReader& reader, const wchar_t* displayElement, ComPtr<IMapDescription>& map,
                          ComPtr<IImageDisplay>& display) {
  HRESULT hr = reader.ObjectAs(L"MapDescription", L"MapDescription", true, map);
  if (FAILED(hr)) return hr;
  hr = reader.ObjectAs(displayElement, L"ImageDisplay", true, display);
  return FAILED(hr) ? hr : S_OK;
}

HRESULT ReadLegendOptions(SoapRequestReader& reader, ComPtr<ILongArray>& layerIds, ComPtr<IUnknown>& patch,
                          ComPtr<IUnknown>& imageType) {
  HRESULT hr = reader.ObjectAs(L"LayerIDs", L"ArrayOfInt", false, layerIds);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.Object(L"LegendPatch", L"MapServerLegendPatch", false, patch))) return hr;
  ComPtr<IImageType> type;
  if (FAILED(hr = reader.ObjectAs(L"ImageType", L"ImageType", false, type))) return hr;
  if (type) imageType = type.As<IUnknown>();
  return S_OK;
}

}  // namespace

HRESULT Osmirex::HandleSOAP_QueryDataStatistics(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryDataStatistics");
  BString mapName;
  ComPtr<IUnknown> table, statistics;
  ComPtr<IQueryFilter> filter;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.Object(L"MapTableDescription", L"MapTableDescription", true, table))) return hr;
  if (FAILED(hr = reader.Object(L"StatisticsRequest", L"StatisticsRequest", true, statistics))) return hr;
  if (FAILED(hr = reader.ObjectAs(L"QueryFilter", L"QueryFilter", false, filter))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer4*>(service)->QueryDataStatistics(mapName, table.get(), statistics.get(), filter.get(),
                                                               &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"QueryDataStatisticsResponse").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_QueryHyperlinks(Osmirex* service, ISoapMessage* request, ISoapMessage*) {
  SoapRequestReader reader(service, request, L"Osmirex::QueryHyperlinks");
  ComPtr<IMapDescription> map;
  ComPtr<IImageDisplay> display;
  ComPtr<ILongArray> layerIds;
  HRESULT hr = ReadMapAndDisplay(reader, L"MapImageDisplay", map, display);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(L"LayerIDs", L"ArrayOfInt", false, layerIds))) return hr;
  ComPtr<IUnknown> hyperlinks;
  return static_cast<IMapServer2*>(service)->QueryHyperlinks(map.get(), display.get(), layerIds.get(), &hyperlinks);
}

HRESULT Osmirex::HandleSOAP_ComputeScale(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::ComputeScale");
  ComPtr<IMapDescription> map;
  ComPtr<IImageDisplay> display;
  HRESULT hr = ReadMapAndDisplay(reader, L"MapImageDisplay", map, display);
  if (FAILED(hr)) return hr;
  double scale = 0.0;
  if (FAILED(hr = static_cast<IMapServer*>(service)->ComputeScale(map.get(), display.get(), &scale))) return hr;
  return SoapResultWriter(response, L"ComputeScaleResponse").Double(scale);
}

HRESULT Osmirex::HandleSOAP_ComputeDistance(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::ComputeDistance");
  BString mapName, unitsText;
  ComPtr<IPoint> from, to;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.ObjectAs(L"FromPoint", L"Point", true, from))) return hr;
  if (FAILED(hr = reader.ObjectAs(L"ToPoint", L"Point", true, to))) return hr;
  LONG units = 0;
  if (FAILED(hr = reader.String(L"Units", false, unitsText))) return hr;
  if (hr == S_OK) {
    units = UnitsFromString(unitsText);
    // Not one of the unit keywords: refused rather than passed on as a unit.
    if (units < 0) {
      const std::wstring text = L"The value of Units is not a unit keyword: " + unitsText.str();
      return RaiseErrorInfo(service, E_INVALIDARG, 0, text.c_str(), IID_IRequestHandler);
    }
  }
  double distance = 0.0;
  hr = static_cast<IMapServer*>(service)->ComputeDistance(mapName, from.get(), to.get(), units, &distance);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"ComputeDistanceResponse").Double(distance);
}

HRESULT Osmirex::HandleSOAP_ToMapPoints(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::ToMapPoints");
  ComPtr<IMapDescription> map;
  ComPtr<IImageDisplay> display;
  ComPtr<ILongArray> x, y;
  HRESULT hr = ReadMapAndDisplay(reader, L"MapImageDisplay", map, display);
  if (FAILED(hr)) return hr;
  // Without either value list there is nothing to convert: S_FALSE, no call and no answer.
  if (FAILED(hr = reader.ObjectAs(L"ScreenXValues", L"ArrayOfInt", false, x)) || hr == S_FALSE) return hr;
  if (FAILED(hr = reader.ObjectAs(L"ScreenYValues", L"ArrayOfInt", false, y)) || hr == S_FALSE) return hr;
  ComPtr<IUnknown> points;
  hr = static_cast<IMapServer*>(service)->ToMapPoints(map.get(), display.get(), x.get(), y.get(), &points);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"ToMapPointsResponse").Object(points.get());
}

HRESULT Osmirex::HandleSOAP_FromMapPoints(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::FromMapPoints");
  ComPtr<IMapDescription> map;
  ComPtr<IImageDisplay> display;
  ComPtr<IUnknown> points;
  HRESULT hr = ReadMapAndDisplay(reader, L"MapImageDisplay", map, display);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.Object(L"MapPoints", L"Multipoint", false, points)) || hr == S_FALSE) return hr;
  ComPtr<IPointCollection> collection;
  if (points) points->QueryInterface(ole::iid_of<IPointCollection>(), collection.OutVoid());
  ComPtr<ILongArray> x, y;
  hr = static_cast<IMapServer*>(service)->FromMapPoints(map.get(), display.get(), collection.As<IUnknown>().get(),
                                                        &x, &y);
  if (FAILED(hr)) return hr;
  if (!response) return E_POINTER;
  response->SetMethodName(BString(L"FromMapPointsResponse"));
  ComPtr<ISoapParameters> parameters;
  response->GetParameters(&parameters);
  if (!parameters) return E_UNEXPECTED;
  ComPtr<IUnknown> xs = x.As<IUnknown>(), ys = y.As<IUnknown>();
  if (FAILED(hr = parameters->AddObject(BString(L"ScreenXValues"), xs.get()))) return hr;
  hr = parameters->AddObject(BString(L"ScreenYValues"), ys.get());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT Osmirex::HandleSOAP_GetLegendInfo(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::GetLegendInfo");
  BString mapName;
  ComPtr<ILongArray> layerIds;
  ComPtr<IUnknown> patch, imageType;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadLegendOptions(reader, layerIds, patch, imageType))) return hr;
  ComPtr<IMapDescription> map;
  if (FAILED(hr = TryCreateAs<IMapDescription>(map, carto::CLSID_MapDescription))) return hr;
  if (FAILED(hr = map->put_Name(mapName))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer*>(service)->GetLegendInfo(map.As<IUnknown>().get(), nullptr, layerIds.get(), patch.get(),
                                                        imageType.get(), &result);
  if (FAILED(hr)) return hr;
  hr = SoapResultWriter(response, L"GetLegendInfoResponse").Object(result.get());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT Osmirex::HandleSOAP_GetLegendInfo2(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::GetLegendInfo2");
  ComPtr<IMapDescription> map;
  ComPtr<IImageDisplay> display;
  ComPtr<ILongArray> layerIds;
  ComPtr<IUnknown> patch, imageType;
  HRESULT hr = ReadMapAndDisplay(reader, L"MapImageDisplay", map, display);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadLegendOptions(reader, layerIds, patch, imageType))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer4*>(service)->GetLegendInfo2(map.As<IUnknown>().get(), display.As<IUnknown>().get(),
                                                          layerIds.get(), patch.get(), imageType.get(), &result);
  if (FAILED(hr)) return hr;
  hr = SoapResultWriter(response, L"GetLegendInfo2Response").Object(result.get());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT Osmirex::HandleSOAP_GetSQLSyntaxInfo(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::GetSQLSyntaxInfo");
  BString mapName;
  LONG layerId = 0;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.Integer(L"LayerID", true, layerId))) return hr;
  ComPtr<IUnknown> result;
  if (FAILED(hr = static_cast<IMapServer*>(service)->GetSQLSyntaxInfo(mapName, layerId, &result))) return hr;
  hr = SoapResultWriter(response, L"GetSQLSyntaxInfoResponse").Object(result.get());
  return FAILED(hr) ? hr : S_OK;
}

HRESULT Osmirex::HandleSOAP_ExportScaleBar(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  SoapRequestReader reader(service, request, L"Osmirex::ExportScaleBar");
  ComPtr<IMapDescription> map;
  ComPtr<IImageDisplay> display;
  ComPtr<IImageDescription> image;
  // An object of another kind is taken as none, as a colour of another kind is.
  ComPtr<IScaleBar> bar;
  HRESULT hr = reader.ObjectAs(L"ScaleBar", L"ScaleBar", false, bar);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = ReadMapAndDisplay(reader, L"MapDisplay", map, display))) return hr;
  ComPtr<IColor> background;
  if (FAILED(hr = TryCreateColor(background))) return hr;
  if (FAILED(hr = background->put_RGB(kWhite))) return hr;
  ComPtr<IColor> given;
  if (FAILED(hr = reader.ObjectAs(L"BackGroundColor", L"Color", false, given))) return hr;
  if (given) background = given;
  if (FAILED(hr = reader.ObjectAs(L"ImageDescription", L"ImageDescription", true, image))) return hr;
  ComPtr<IUnknown> result;
  hr = static_cast<IMapServer2*>(service)->ExportScaleBar(bar.As<IUnknown>().get(), map.As<IUnknown>().get(),
                                                          display.As<IUnknown>().get(),
                                                          background.As<IUnknown>().get(),
                                                          image.As<IUnknown>().get(), &result);
  if (FAILED(hr)) return hr;
  return SoapResultWriter(response, L"ExportScaleBarResponse").Object(result.get());
}

HRESULT Osmirex::HandleSOAP_GetServiceConfigurationInfo(Osmirex* service, ISoapMessage*, ISoapMessage* response) {
  SoapResultWriter writer(response, L"GetServiceConfigurationInfoResponse");
  ComPtr<IPropertySet> info;
  HRESULT hr = static_cast<IMapServer2*>(service)->GetServiceConfigurationInfo(&info);
  if (FAILED(hr)) return hr;
  return writer.Object(info.get());
}

HRESULT Osmirex::HandleSOAP_GenerateDataClasses(Osmirex* service, ISoapMessage* request, ISoapMessage* response) {
  if (!request) return E_INVALIDARG;
  ComPtr<ISoapParameters> parameters;
  if (FAILED(request->GetParameters(&parameters)) || !parameters) return E_FAIL;
  SoapRequestReader reader(service, request, L"Osmirex::GenerateDataClasses");
  BString mapName;
  ComPtr<IUnknown> table, definition;
  HRESULT hr = reader.String(L"MapName", true, mapName);
  if (FAILED(hr)) return hr;
  if (FAILED(hr = reader.Object(L"MapTableDescription", L"MapTableDescription", true, table))) return hr;
  if (FAILED(hr = reader.Object(L"DataClassificationDef", L"DataClassificationDef", true, definition))) return hr;
  ComPtr<IUnknown> renderer;
  hr = static_cast<IMapServer4*>(service)->GenerateDataClasses(mapName, table.get(), definition.get(), &renderer);
  if (FAILED(hr) || !renderer) return E_FAIL;
  return SoapResultWriter(response, L"GenerateDataClassesResponse").Object(renderer.get());
}

}  // namespace ovra
