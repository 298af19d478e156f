/*
 * Appends the Layer elements to one growing string, reading the map description and the server's
 * layer table. WriteLayerTree picks the top-level layers, and WriteLayerElement writes each with
 * its names, coordinate systems, dimensions, styles and scale range before calling itself for the
 * sub-layers of a group. The elements are order-sensitive, so the sequence of appends is part of
 * the result. Legend sizes come from the same measuring code that serves legend images. Unreadable
 * properties mostly keep the default set just before the call, so one failure does not end the
 * document.
 */
#include "wms/WMSLayerTree.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cwchar>

#include <Formix/Geometry.h>
#include <Qzbase/BString.h>
#include <Qzbase/IClone.h>
#include <Qzbase/String.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/XmlTextEscape.h>

#include "wms/InterfaceOf.h"
#include "wms/WMSExceptionReport.h"
#include "wms/WMSLegend.h"
#include "wms/WMSServerX.h"

namespace ovra {
namespace {

// "%f" with a decimal point whatever the process locale.
std::wstring Fixed(double value) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
  // The buffer holds 57 digits before the point, the point and six decimals; a longer number does
  // not fit and is written as zero.
  if (ec != std::errc()) return L"0.000000";
  return std::wstring(buffer, end);
}

const wchar_t* VersionText(int version) {
  switch (version) {
    case 100: return L"1.0.0";
    case 110: return L"1.1.0";
    case 111: return L"1.1.1";
    default: return L"1.3.0";
  }
}

// In COM a null BSTR is a valid empty string, while building a wstring from a null pointer is
// undefined.
std::wstring Text(BSTR text) { return text ? text : L""; }

void WriteOnlineResource(std::wstring& out, const std::wstring& href, const wchar_t* indent) {
  out += indent;
  out += L"<OnlineResource xlink:href=\"" + QzXmlAttributeText(href) + L"\" xlink:type=\"simple\" xmlns:xlink=\"" +
         kXLink + L"\" />\n";
}

// A null layer or a failed call counts as no group.
bool LayerIsGroup(IMapLayerInfo* layer) {
  VARIANT_BOOL group = VARIANT_FALSE;
  return layer && SUCCEEDED(layer->get_IsGroupLayer(&group)) && group != VARIANT_FALSE;
}

// 1.1.x: the Dimension goes to `out`, the Extent to `extents` (the DTD wants every
// Dimension of a layer before its first Extent).
void WriteTime(std::wstring& out, std::wstring& extents, int version, IMapLayerInfo* layer) {
  ComPtr<IMapTableInfo> table = AsOf<IMapTableInfo>(layer);
  VARIANT_BOOL enabled = VARIANT_FALSE;
  if (!table || FAILED(table->get_TimeEnabled(&enabled)) || enabled == VARIANT_FALSE) return;
  ComPtr<IUnknown> extentObject;
  table->get_TimeExtent(&extentObject);
  ComPtr<ITimeExtent> extent = AsOf<ITimeExtent>(extentObject.get());
  // A copy is turned to UTC: the description is shared with other requests.
  if (ComPtr<IClone> clone = AsOf<IClone>(extent.get())) {
    ComPtr<IClone> copy;
    if (SUCCEEDED(clone->Clone(&copy)) && copy) {
      if (ComPtr<ITimeExtent> utc = AsOf<ITimeExtent>(copy.get()); utc && SUCCEEDED(utc->ToUTC())) extent = utc;
    }
  }
  ComPtr<ITime> start, end;
  if (extent) {
    extent->get_StartTime(&start);
    extent->get_EndTime(&end);
  }
  double interval = 0;
  LONG units = 0;
  table->get_TimeInterval(&interval);
  table->get_TimeIntervalUnits(&units);
  const std::wstring period = FormatISO8601Period(interval, units);
  const std::wstring from = FormatISO8601Time(start.get()) + L"Z", to = FormatISO8601Time(end.get()) + L"Z";
  // Start, end and period, for example "2020-01-01T00:00:00.000Z/2021-01-01T00:00:00.000Z/P1D" for
  // an interval of 1 in unit 5.
  const std::wstring value = QzXmlAttributeText(from + L"/" + to + L"/" + period);
  if (version == 110 || version == 111) {
    // 1.1.x clients read the time from the Extent, the only one of the two that may carry current.
    out += L"<Dimension name=\"time\" units=\"ISO8601\" />\n";
    extents += L"<Extent name=\"time\" default=\"" + QzXmlAttributeText(from) + L"\" current=\"1\">" + value +
           L"</Extent>\n";
  } else {
    out += L"<Dimension name=\"time\" units=\"ISO8601\" current=\"1\">" + value + L"</Dimension>\n";
  }
}

void WriteScaleRange(std::wstring& out, int version, IMapLayerInfo* layer) {
  double minScale = 0, maxScale = 0;
  layer->get_MinScale(&minScale);
  layer->get_MaxScale(&maxScale);
  // Zero stands for "no limit" below, so an infinite or NaN scale is turned into that.
  if (!std::isfinite(minScale)) minScale = 0;
  if (!std::isfinite(maxScale)) maxScale = 0;
  if (version == 130) {
    constexpr double kToStandardPixel = 90.7142857142857;
    // The names cross over: the description's maximum scale is the closest view and so the
    // smallest denominator. The factor moves the value from 96 pixels per inch to the 0.28 mm
    // pixel of WMS (25.4 / 0.28 = 90.714), so 9600 becomes 9071.428571.
    if (maxScale != 0) out += L"        <MinScaleDenominator>" + Fixed(maxScale / 96 * kToStandardPixel) + L"</MinScaleDenominator>\n";
    if (minScale != 0) out += L"        <MaxScaleDenominator>" + Fixed(minScale / 96 * kToStandardPixel) + L"</MaxScaleDenominator>\n";
    return;
  }
  // ScaleHint is the ground length of a pixel's diagonal in metres: a scale of 10000 gives 10000 *
  // 1.414214 * 0.00028 = 3.959798.
  auto hint = [](double scale) { return Fixed(scale * std::sqrt(2.0) * 0.00028); };
  std::wstring low, high;
  // ScaleHint needs both attributes, so a missing limit is filled with "Infinity" or "0.0"; with
  // neither limit the element is left out.
  if (minScale != 0 && maxScale != 0) {
    low = hint(maxScale);
    high = hint(minScale);
  } else if (maxScale != 0) {
    low = hint(maxScale);
    high = L"Infinity";
  } else if (minScale != 0) {
    low = L"0.0";
    high = hint(minScale);
  } else {
    return;
  }
  out += L"        <ScaleHint min=\"" + low + L"\" max=\"" + high + L"\"></ScaleHint>\n";
}

}  // namespace

std::wstring FormatISO8601Time(ITime* time) {
  if (!time) return {};
  LONG year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, microsecond = 0;
  if (FAILED(time->GetDateTime(&year, &month, &day, &hour, &minute, &second, &microsecond))) return {};
  wchar_t buffer[64];
  // Microseconds are cut to milliseconds, not rounded: 999999 gives .999, which cannot carry into
  // the seconds.
  std::swprintf(buffer, 64, L"%04d-%02d-%02dT%02d:%02d:%02d.%03d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day), static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second),
                static_cast<int>(microsecond / 1000));
  return buffer;
}

std::wstring FormatISO8601Period(double interval, LONG units) {
  if (units == 0) return L"0";
  if (!std::isfinite(interval)) interval = 0;
  // The clamp keeps the conversion to long defined where long has 32 bits; fractions are then
  // dropped, so 1.5 in unit 4 gives "PT1H".
  const double capped = std::fmax(std::fmin(interval, 2e9), -2e9);
  const long n = static_cast<long>(std::trunc(capped));
  wchar_t buffer[64];
  switch (units) {
    // Units without an ISO letter of their own are converted: 1500 milliseconds give "PT1S", 2
    // weeks "P14D", 3 decades "P30Y". An unknown unit gives an empty string.
    case 1: std::swprintf(buffer, 64, L"PT%ldS", static_cast<long>(std::trunc(capped / 1000))); break;
    case 2: std::swprintf(buffer, 64, L"PT%ldS", n); break;
    case 3: std::swprintf(buffer, 64, L"PT%ldM", n); break;
    case 4: std::swprintf(buffer, 64, L"PT%ldH", n); break;
    case 5: std::swprintf(buffer, 64, L"P%ldD", n); break;
    case 6: std::swprintf(buffer, 64, L"P%ldD", n * 7); break;
    case 7: std::swprintf(buffer, 64, L"P%ldM", n); break;
    case 8: std::swprintf(buffer, 64, L"P%ldY", n); break;
    case 9: std::swprintf(buffer, 64, L"P%ldY", n * 10); break;
    case 10: std::swprintf(buffer, 64, L"P%ldY", n * 100); break;
    default: return {};
  }
  return buffer;
}

void WriteLayerTree(WMSServerX& server, int version, std::wstring& out, IMapServerInfo* info) {
  if (!info) return;
  ComPtr<IMapLayerInfos> layers;
  if (FAILED(info->get_MapLayerInfos(&layers)) || !layers) return;
  LONG count = 0;
  layers->get_Count(&count);
  // Together with the sub-layer loop in WriteLayerElement, this backward walk meets the layers in
  // ascending WMS number: the table numbers sub-layers before their group with a falling counter,
  // so the last top-level layer has number 0.
  for (LONG i = count - 1; i >= 0; --i) {
    ComPtr<IMapLayerInfo> layer;
    if (FAILED(layers->get_Element(i, &layer)) || !layer) continue;
    // The default of -1 makes a layer whose parent cannot be read a top-level one.
    LONG parent = -1;
    layer->get_ParentLayerID(&parent);
    if (parent < 0) WriteLayerElement(server, version, out, layer.get(), info);
  }
}

void WriteLayerElement(WMSServerX& server, int version, std::wstring& out, IMapLayerInfo* layer,
                       IMapServerInfo* info) {
  ComPtr<IMapTableInfo> table = AsOf<IMapTableInfo>(layer);
  if (!layer || !table) return;
  LONG id = -1;
  table->get_ID(&id);
  const WMSLayerTable& layerTable = server.LayerTable();
  // All the tests that can drop the layer stand before the first append, so no opened Layer
  // element is left without its end tag. A negative number means the table does not hold the id or
  // its numbering did not reach it.
  if (FindLayerNumberById(layerTable, id) < 0) return;
  ComPtr<IUnknown> extentObject;
  layer->get_Extent(&extentObject);
  ComPtr<IEnvelope> extent = AsOf<IEnvelope>(extentObject.get());
  if (!extent) return;

  VARIANT_BOOL featureLayer = VARIANT_FALSE;
  layer->get_IsFeatureLayer(&featureLayer);
  const bool group = LayerIsGroup(layer);
  LONG parent = -1;
  layer->get_ParentLayerID(&parent);
  out += featureLayer != VARIANT_FALSE && server.Allowed(L"GetFeatureInfo") ? L"      <Layer queryable=\"1\">\n" : L"      <Layer>\n";
  const std::wstring& mode = server.NamedLayersMode();
  // "allLayers" names every layer, "groupLayers" names groups and top-level layers, and any other
  // value names only the layers that are no groups. In WMS a layer without a Name is just a
  // heading that a client cannot request.
  const bool named = mode == L"allLayers" ? true : mode == L"groupLayers" ? group || parent < 0 : !group;
  if (named) out += L"        <Name>" + QzXmlAttributeText(GetLayerNameById(layerTable, id)) + L"</Name>\n";
  BString name, description;
  table->get_Name(&name);
  table->get_Description(&description);
  out += L"        <Title>" + QzXmlCData(Text(name)) + L"</Title>\n";
  out += L"        <Abstract>" + QzXmlCData(Text(description)) + L"</Abstract>\n";
  const SupportedCRSList& crs = server.CRSList();
  if (version == 100 || version == 110)
    crs.WriteSRSList(out, extent.get());
  else if (version == 111)
    crs.WriteSRSElements(out, extent.get());
  else
    crs.WriteCRSElements(out, extent.get());
  // Time first, then the elevation, then the other dimensions of the source; in 1.1.x
  // their Extent elements follow all the Dimension elements in the same order.
  std::wstring extents;
  WriteTime(out, extents, version, layer);
  if (version != 100) {
    // The three texts are collected apart because the source's Extent elements must wait until its
    // elevation and its other dimensions are both written.
    std::wstring elevation, others, sourceExtents;
    WriteDataSourceDimensions(server, version, layer, info, &elevation, &others, &sourceExtents);
    out += elevation;
    if (!elevation.empty() && !others.empty()) out += L"\n";
    out += others;
    if (!elevation.empty() || !others.empty()) out += L"\n";
    extents += sourceExtents;
    if (!sourceExtents.empty()) extents += L"\n";
  }
  out += extents;
  if (!group) {
    WriteDefaultStyleElement(server, version, out, id, info);
    WriteSLDStyleElements(server, version, out, id);
  }
  // The WMS document types place the scale limits after the styles and before the nested layers.
  WriteScaleRange(out, version, layer);
  // A description whose group lists itself, or nests past any real map, ends here.
  static thread_local int depth = 0;
  if (group && depth < 64) {
    // The counter outlives the call and is shared by all nested calls on this thread, so the loop
    // may skip an element but must not return before the matching decrement. At depth 64 a group
    // is still written, only without its sub-layers.
    ++depth;
    ComPtr<IUnknown> subObject;
    layer->get_SubLayerIDs(&subObject);
    ComPtr<ILongArray> subLayers = AsOf<ILongArray>(subObject.get());
    LONG count = 0;
    if (subLayers) subLayers->get_Count(&count);
    for (LONG i = count - 1; i >= 0; --i) {
      LONG subId = -1;
      if (FAILED(subLayers->get_Element(i, &subId))) continue;
      ComPtr<IMapLayerInfo> sub = GetLayerInfoById(layerTable, subId);
      // Sub-layers are looked up in the table, so an id it does not hold is skipped, as is a group
      // that lists itself directly.
      if (sub && sub.get() != layer) WriteLayerElement(server, version, out, sub.get(), info);
    }
    --depth;
  }
  out += L"      </Layer>\n";
}

void WriteDefaultStyleElement(WMSServerX& server, int version, std::wstring& out, LONG layerId, IMapServerInfo* info) {
  LONG width = 0, height = 0;
  // The null stream makes this call measure only. A failed legend request leaves both sizes at 0,
  // which the next step raises to 1.
  server.DrawServiceLegend(layerId, L"image/png", false, 0xF0F0F0, &width, &height, nullptr, info);
  // A legend without rows (a raster layer's) measures 0 x 0, yet its image is one pixel
  // each way: the URL gives the size GetLegendGraphic answers with.
  width = std::max<LONG>(width, 1);
  height = std::max<LONG>(height, 1);
  const WMSLayerTable& table = server.LayerTable();
  out += L"        <Style>\n";
  out += L"          <Name>default</Name>\n";
  out += L"          <Title>" + QzXmlCData(GetLayerTitleById(table, layerId)) + L"</Title>\n";
  if (server.Allowed(L"GetLegendGraphic")) {
    out += L"          <LegendURL width=\"" + std::to_wstring(width) + L"\" height=\"" + std::to_wstring(height) + L"\">\n";
    out += L"            <Format>image/png</Format>\n";
    // The layer is given in the same form as in its Name element, the WMS name or the number, so
    // that the request finds it again.
    WriteOnlineResource(out,
                        GetPropertyString(server.Properties(), L"OnlineResource") + L"request=GetLegendGraphic%26version=" +
                            VersionText(version) + L"%26format=image/png%26layer=" + GetLayerNameById(table, layerId),
                        L"            ");
    out += L"          </LegendURL>\n";
  }
  out += L"        </Style>\n";
}

void WriteSLDStyleElements(WMSServerX& server, int version, std::wstring& out, LONG layerId) {
  const WMSLayerTable& table = server.LayerTable();
  const std::wstring layerName = GetLayerNameById(table, layerId);
  // The custom document is searched by the published name. When layers are known by number, its
  // named layers must therefore carry the number.
  const SLDNamedLayer* named = server.CustomSLD().findNamedLayer(layerName);
  if (!named) return;
  const std::wstring resource = GetPropertyString(server.Properties(), L"OnlineResource");
  for (const auto& style : named->styles) {
    if (!style) continue;
    LONG width = 0, height = 0;
    // An empty rule name selects every rule. A titled style with two rules has three rows and so a
    // height of 48.
    GetStyleLegendSize(*style, L"", &width, &height);
    // The size is cut to the largest image the server allows.
    width = std::min(width, server.MaxImageWidth());
    height = std::min(height, server.MaxImageHeight());
    out += L"        <Style>\n";
    out += L"          <Name>" + QzXmlAttributeText(style->name) + L"</Name>\n";
    out += L"          <Title>" + QzXmlCData(style->title) + L"</Title>\n";
    if (server.Allowed(L"GetLegendGraphic")) {
      out += L"          <LegendURL width=\"" + std::to_wstring(width) + L"\" height=\"" + std::to_wstring(height) + L"\">\n";
      out += L"            <Format>image/png</Format>\n";
      WriteOnlineResource(out,
                          resource + L"request=GetLegendGraphic%26version=" + VersionText(version) +
                              L"%26format=image/png%26layer=" + layerName + L"%26style=" + style->name,
                          L"            ");
      out += L"          </LegendURL>\n";
    }
    if (server.Allowed(L"GetStyles")) {
      out += L"          <StyleSheetURL>\n";
      out += L"            <Format>text/xml</Format>\n";
      // The URL names the layer but no style, so all styles of one layer carry the same
      // style-sheet address.
      WriteOnlineResource(out,
                          resource + L"request=GetStyles%26version=" + VersionText(version) + L"%26layers=" + layerName,
                          L"            ");
      out += L"          </StyleSheetURL>\n";
    }
    out += L"        </Style>\n";
  }
}

}  // namespace ovra
