// GetMap: the request's parameters checked and collected, a copy of the service's default
// map description set up for them, the image drawn by the map service and, when the
// image's aspect had to follow the box, resized to the requested size.
#include "wms/WMSGetMap.h"

#include <cmath>
#include <cwctype>

#include <Carto/Colors.h>
#include <Carto/FillSymbol.h>
#include <Carto/MapImage.h>
#include <Formix/ClassIds.h>
#include <Formix/CodeSuccession.h>
#include <Formix/Geometry.h>
#include <Krgapi/KRGStreams.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/XMLElementReader.h>

#include "frame/TypedCreators.h"
#include "wms/DataConnectionSnapshot.h"
#include "wms/MapDescriptionCopy.h"
#include "wms/RequestedLayerDescriptions.h"
#include "wms/WMSChildParameters.h"
#include "wms/WMSDimensionFilters.h"
#include "wms/WMSDimensionValues.h"
#include "wms/WMSImageResampler.h"
#include "wms/WMSLayerSelection.h"
#include "wms/WMSServerX.h"
#include "wms/WMSTimeValue.h"
#include "wms/XMLDocumentLoader.h"

namespace ovra {
namespace {

// Draws the map image of a GetMap request and supplies helpers for reading parameters, ordering
// the box and setting the time, several of which GetFeatureInfo uses too. GetMap collects
// parameter errors in one list and looks at it twice: after the plain parameters, and again after
// styles and filters, which need the resolved layers. Past the second check a failure ends the
// request with a report of its own. The drawing settings go into a copy of the default map
// description, while dimension filters change connections that are shared and therefore restored
// by a snapshot. The exported bytes are written as they are or resized first, and the content type
// is set only after a successful write.
constexpr const wchar_t* kDispatch = L"WMSServer.get_Data";

bool Same(const std::wstring& a, const wchar_t* b) { return String(a).EqualsNoCase(b); }

// Copies a one-dimensional array with elements of one byte. A null array, bad bounds or a failed
// access all give an empty string, which GetMap treats as a failed export. The array still belongs
// to the caller.
std::string SafeArrayBytes(SAFEARRAY* array) {
  std::string bytes;
  LONG lower = 0, upper = -1;
  if (!array || FAILED(SafeArrayGetLBound(array, 1, &lower)) || FAILED(SafeArrayGetUBound(array, 1, &upper)) ||
      upper < lower)
    return bytes;
  void* data = nullptr;
  if (FAILED(SafeArrayAccessData(array, &data)) || !data) return bytes;
  // Both bounds are inclusive, so 0 to 99 makes 100 bytes.
  bytes.assign(static_cast<const char*>(data), static_cast<size_t>(upper - lower + 1));
  // The lock has to be released here, since SafeArrayDestroy refuses an array that is still
  // locked.
  SafeArrayUnaccessData(array);
  return bytes;
}

// Serves the log line of GetMap; a null time is not queried.
std::wstring TimeText(ITime* time) {
  BString text;
  if (time) time->get_Text(&text);
  return text.c_str();
}

}  // namespace

// The names are compared without regard to case. An unknown format gets 5, the same code as
// image/png.
LONG WMSImageFormatCode(const std::wstring& format) {
  static const struct {
    const wchar_t* format;
    LONG code;
  } kCodes[] = {{L"image/bmp", 0},  {L"image/jpeg", 1},  {L"image/tiff", 3},  {L"image/png", 5},
                {L"image/png8", 4}, {L"image/png24", 5}, {L"image/png32", 13}, {L"image/gif", 10}};
  for (const auto& entry : kCodes)
    if (Same(format, entry.format)) return entry.code;
  // Matches any name that contains "svg", such as image/svg+xml, after the exact names have been
  // tried.
  if (format.find(L"svg") != std::wstring::npos) return 11;
  return 5;
}

// Lists the raster formats. An SVG image is not among them, so GetMap exports it at the requested
// size and never resizes it.
bool WMSFormatResamples(const std::wstring& format) {
  for (const wchar_t* name : {L"image/bmp", L"image/jpeg", L"image/tiff", L"image/png", L"image/png8", L"image/png24",
                              L"image/png32", L"image/gif"})
    if (Same(format, name)) return true;
  return false;
}

// Reads RRGGBB with an optional 0x prefix and returns 0x00BBGGRR. Empty text is white; reading
// stops at the first character that is not a hex digit, so text without any gives 0, black.
uint32_t ParseBackgroundColor(const std::wstring& text) {
  if (text.empty()) return 0xFFFFFF;
  size_t i = 0;
  if (text.size() >= 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) i = 2;
  uint32_t rgb = 0;
  // Eight hex digits fill the 32 bits exactly, so the limit keeps the value from overflowing.
  for (size_t digits = 0; i < text.size() && std::iswxdigit(text[i]) && digits < 8; ++i, ++digits) {
    const wchar_t c = static_cast<wchar_t>(std::towlower(text[i]));
    rgb = rgb * 16 + static_cast<uint32_t>(c <= L'9' ? c - L'0' : c - L'a' + 10);
  }
  // Of eight digits the last six count: 80FF8000 is read as FF8000.
  rgb &= 0xFFFFFF;
  // Red and blue change places while green stays: FF8000 becomes 0x0080FF.
  return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
}

// Reads an optional sign and the digits after it, and ignores the rest: "12px" gives 12 and "-5"
// gives -5. Text without leading digits gives 0, so callers that need a positive number reject it
// by testing for at least 1.
long long LeadingDigits(const std::wstring& text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long number = 0;
  // Digits are no longer added once the number is above 10^12, so it cannot overflow. Twenty nines
  // stop at 9999999999999, which is still far beyond the limits the callers compare with.
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i)
    number = number > 1000000000000LL ? number : number * 10 + (text[i] - L'0');
  return negative ? -number : number;
}

// From version 1.3.0 on, some EPSG systems give the north axis first. For a code that swaps,
// "40,-10,50,5" arrives as minx 40, miny -10, maxx 50, maxy 5 and leaves as minx -10, miny 40,
// maxx 5, maxy 50. Names without the "EPSG:" prefix, such as CRS:84, keep their order, and so does
// everything when the service has swapping turned off.
WMSBBox OrderBBoxAxes(const WMSBBox& box, int version, LONG code, const std::wstring& crs, bool doSwapAxis) {
  if (version >= 130 && doSwapAxis && crs.compare(0, 5, L"EPSG:") == 0 && XmlUtils::GmlSwapAxis(code))
    return WMSBBox{box.miny, box.minx, box.maxy, box.maxx};
  return box;
}

// Returns null when an object cannot be created or refuses the coordinates. A missing spatial
// reference is no failure: the envelope then simply carries none.
ComPtr<IMapExtent> CreateMapExtent(const WMSBBox& box, ISpatialReference* spatialReference) {
  ComPtr<IEnvelope> envelope = CreateAs<IEnvelope>(formix::CLSID_Envelope);
  ComPtr<IMapExtent> extent = CreateAs<IMapExtent>(carto::CLSID_MapExtent);
  if (!envelope || !extent || FAILED(envelope->PutCoords(box.minx, box.miny, box.maxx, box.maxy))) return nullptr;
  if (spatialReference) envelope->putref_SpatialReference(spatialReference);
  if (FAILED(extent->put_Extent(envelope.As<IUnknown>()))) return nullptr;
  return extent;
}

// Null when there is no service info or when it gives no extent; the caller passes that on as the
// time value.
ComPtr<IUnknown> QueryMapLayersTimeExtent(IMapServerInfo* info) {
  ComPtr<IUnknown> extent;
  if (info) info->get_TimeExtent(&extent);
  return extent;
}

// Handles three cases: no time in the request, the current time, which takes the service's own
// extent, and a start with an end. In the last two the time reference is set to UTC before the
// value.
void SetMapDescriptionTime(IMapDescription* map, bool timeGiven, bool current, IUnknown* currentExtent,
                           IUnknown* start, IUnknown* end) {
  if (!map) return;
  if (!timeGiven) {
    // The description is a copy of the default one, so a time it brought along has to be cleared
    // or it would still filter the map.
    map->put_TimeReference(nullptr);
    map->put_TimeValue(nullptr);
    return;
  }
  ComPtr<ITimeReference> reference = CreateTimeReference();
  ComPtr<ITimeZoneFactory> zones = CreateTimeZoneInfo();
  ComPtr<ITimeZoneInfo> utc;
  // If the UTC zone cannot be had, the reference is used without a zone.
  if (zones && SUCCEEDED(zones->GetTimeZone(BString(L"UTC"), &utc)) && reference) reference->putref_TimeZone(utc);
  // The zone lookup may have left a COM error object on this thread, although its failure is
  // tolerated.
  SetErrorInfo(0, nullptr);
  map->put_TimeReference(reference.As<IUnknown>());
  if (current) {
    map->put_TimeValue(currentExtent);
    return;
  }
  ComPtr<ITimeExtent> value = CreateTimeValue();
  ComPtr<ITime> first = ComPtr<IUnknown>(start).As<ITime>(), last = ComPtr<IUnknown>(end).As<ITime>();
  // A range that cannot be set leaves the map without a time value, but the reference set above
  // remains.
  if (!value || FAILED(value->SetExtent(first, last))) {
    map->put_TimeValue(nullptr);
    return;
  }
  if (reference) value->putref_TimeReference(reference);
  map->put_TimeValue(value.As<IUnknown>());
}

// A missing parameter and an empty one look the same here. Where the difference matters, as for
// "styles" in GetMap, ReadRequestParameter is called directly for its result.
std::wstring RequestParameterText(IXMLElement* request, const wchar_t* name) {
  std::wstring value;
  ReadRequestParameter(request, name, &value);
  return value;
}

// WMTVER is the name the earliest WMS version used for this parameter; it counts when "version" is
// missing or empty.
std::wstring RequestVersionText(IXMLElement* request) {
  std::wstring version = RequestParameterText(request, L"version");
  if (version.empty()) version = RequestParameterText(request, L"wmtver");
  return version;
}

// The reference system is resolved before the box, because the order of the axes depends on the
// code it yields. An unknown system adds an error but does not stop the box from being checked, so
// both mistakes can be reported together.
WMSBBox ResolveRequestBox(const WMSServerX& server, int version, const std::wstring& srs, const std::wstring& crs,
                          const std::wstring& bbox, LONG* wkid, ComPtr<ISpatialReference>& spatialReference,
                          bool* customized, WMSErrorList& errors) {
  // Up to 1.1.1 the parameter is called SRS, from 1.3.0 on CRS; the exception code follows the
  // same split.
  const std::wstring& crsText = version <= 111 ? srs : crs;
  if (!server.CRSList().ResolveRequestCRS(crsText, wkid, spatialReference, customized))
    errors.Add(version <= 111 ? L"InvalidSRS" : L"InvalidCRS", L"Parameter 'srs(crs)' has wrong value.");
  // Passing `crs` is enough even for old versions, since axes are swapped only from 130 on.
  return OrderBBoxAxes(ValidateBBox(bbox, errors), version, *wkid, crs, server.DoSwapAxis());
}

// The order of the steps matters: layers before styles, style checks after group expansion, the
// snapshot before the filters. Each exit with an error writes its report to the same stream and
// returns.
void WMSServerX::GetMap(IXMLElement* request, IStream* stream, std::wstring* contentType) {
  // The service and the request.
  ComPtr<IMapServerInfo> info;
  GetMapServerInfo(&info);
  ComPtr<IServerObject> object = ServerObject();
  ComPtr<IMapServer> server = object.As<IMapServer>();
  WMSErrorList errors;

  // The parameters in their order.
  auto read = [&](const wchar_t* name) { return RequestParameterText(request, name); };
  const std::wstring exceptions = read(L"exceptions");
  const std::wstring version = RequestVersionText(request);
  const std::wstring format = read(L"format");
  const std::wstring layers = read(L"layers");
  std::wstring styles;
  const bool hasStyles = ReadRequestParameter(request, L"styles", &styles);
  // The parameter has to be present but may be empty, which is why its presence is tested and not
  // its text.
  if (!hasStyles) errors.Add(L"StylesNotDefined", L"Parameter 'styles' is required.");
  const std::wstring srs = ReadChildParameter(request, L"srs");
  const std::wstring crs = ReadChildParameter(request, L"crs");
  const std::wstring bbox = read(L"bbox");
  const std::wstring width = read(L"width");
  const std::wstring height = read(L"height");
  const std::wstring transparentText = read(L"transparent");
  const std::wstring bgcolor = read(L"bgcolor");
  const std::wstring sld = read(L"sld");
  const std::wstring sldBody = ReadSLDBody(request);
  const std::wstring time = read(L"time");
  const std::wstring reaspectText = read(L"reaspect");
  const std::wstring dpiText = read(L"dpi");
  const std::wstring layerDefs = ReadLayerDefsParameter(request);
  const std::wstring elevation = read(L"elevation");

  // SLD documents of the request; a failed download leaves a report, which is no SLD.
  SLDocument sldBodyDocument, sldDocument;
  if (!sldBody.empty() && !sldBodyDocument.parse(server.get(), CopyWMSLayerTable(layerTable_), sldBody))
    errors.Add(L"InvalidFormat", L"parser failed - see server log file for details");
  if (!sld.empty()) {
    std::wstring downloaded;
    LoadXMLDocumentText(sld, XMLSourceOrigin::Request, &downloaded);
    if (!sldDocument.parse(server.get(), CopyWMSLayerTable(layerTable_), downloaded))
      errors.Add(L"InvalidFormat", L"Parameter 'SLD': failed to parse the sld file.");
  }

  // Time.
  ComPtr<ITime> start, end;
  bool current = false;
  const bool timeGiven = ValidateTime(time, start, end, &current, errors);
  // Only an explicit range is logged; for the current time the extent is not known yet.
  if (timeGiven && !current)
    logger_.LogMessageFormat(5, kDispatch, 16000, L"StartTime=%s EndTime=%s", TimeText(start).c_str(),
                             TimeText(end).c_str());

  // Version, dimensions, elevation.
  const int code = NegotiateVersion(version, errors);
  WMSDimensionMap dimensions;
  bool hasDimensions = false;
  // Dimensions are not read for version 1.0.0.
  if (code > 100) hasDimensions = ReadRequestDimensions(request, &dimensions);

  // Formats, layerDefs, layers, styles.
  const std::wstring exceptionFormat = ValidateExceptions(exceptions, code, errors);
  const std::wstring type = ValidateFormat(format, errors);
  std::vector<LONG> definitionIds;
  std::vector<std::wstring> definitionClauses;
  ValidateLayerDefs(*this, layerDefs, &definitionIds, &definitionClauses, errors);
  std::vector<LONG> layerIds = ResolveLayerNames(*this, layers, errors);
  std::vector<std::wstring> styleNames;
  // Styles are matched against the layers as the client listed them, so this has to come before
  // ExpandGroupLayers changes the number of ids.
  const bool defaultStyles = ValidateStyles(styles, layerIds.size(), &styleNames, errors);

  // Coordinate system and box.
  LONG wkid = 0;
  ComPtr<ISpatialReference> spatialReference;
  bool customized = false;
  const WMSBBox box = ResolveRequestBox(*this, code, srs, crs, bbox, &wkid, spatialReference, &customized, errors);

  // Size, transparency, background, reaspect, dpi.
  const LONG imageWidth = ValidateWidth(width, maxImageWidth_, errors);
  const LONG imageHeight = ValidateHeight(height, maxImageHeight_, errors);
  const bool transparent = ValidateTransparent(transparentText, errors);
  const uint32_t background = ParseBackgroundColor(bgcolor);
  // The service's setting holds unless the request says TRUE or FALSE, in any case of letters;
  // other text is an error.
  bool reaspect = reaspect_;
  if (!reaspectText.empty()) {
    if (Same(reaspectText, L"TRUE")) reaspect = true;
    else if (Same(reaspectText, L"FALSE")) reaspect = false;
    else errors.Add(L"InvalidFormat", L"Parameter 'reaspect' contains unacceptable value.");
  }
  LONG dpi = static_cast<LONG>(defaultResolution_);
  if (!dpiText.empty()) {
    const long long value = LeadingDigits(dpiText);
    // The accepted range is 1 to 10000. Text without leading digits reads as 0 and falls outside
    // it.
    if (value >= 1 && value <= 10000) dpi = static_cast<LONG>(value);
    else errors.Add(L"InvalidFormat", L"Parameter 'dpi' contains unacceptable value.");
  }

  // The report takes the format, background and size of the map, so an error drawn as an image
  // fits where the client expected the map.
  WMSReportImage report;
  report.format = format;
  report.transparent = transparent;
  report.background = background;
  report.width = imageWidth;
  report.height = imageHeight;
  // First checkpoint.
  if (!errors.Empty()) {
    WriteExceptionReport(code, exceptionFormat, report, errors, stream, contentType);
    return;
  }

  // Groups and named styles.
  ExpandGroupLayers(*this, &layerIds, &styleNames);
  CheckLayerStyles(*this, layerIds, styleNames, &sldBodyDocument, &sldDocument, errors);
  // The dimension filters point the layers' shared connections at the slices asked for;
  // the snapshot puts them back when this request ends, on every way out. The host lets
  // one request at a time use this object, so no other request sees the slices.
  DataConnectionSnapshot snapshot(layerIds, server, info, mapName_, hasDimensions || !elevation.empty(), &logger_,
                                  [this] { MarkRestoreFailed(); });
  // An elevation selects the items of one layer's collection by a where clause.
  std::wstring elevationDefinition;
  LONG elevationLayer = -1;
  ApplyRequestFilters(layerIds, hasDimensions ? &dimensions : nullptr, elevation, &elevationDefinition, &elevationLayer,
                      server, mapName_, errors, &logger_);
  // Second checkpoint: style, dimension and elevation errors end here. The snapshot already
  // exists, so returning also undoes filters that were applied.
  if (!errors.Empty()) {
    WriteExceptionReport(code, exceptionFormat, report, errors, stream, contentType);
    return;
  }

  // The image follows the box's aspect and is resized afterwards.
  LONG exportWidth = imageWidth, exportHeight = imageHeight;
  // The conditions are tested from left to right, so with reaspect on, or for a format that cannot
  // be resized, the export size is left as requested. The image is resized only when
  // ReaspectImageSize also reports true.
  const bool resample = !reaspect && WMSFormatResamples(format) && ReaspectImageSize(box, &exportWidth, &exportHeight);

  // A copy of the default map description.
  ComPtr<IMapDescription> defaultMap;
  if (info) info->get_DefaultMapDescription(&defaultMap);
  ComPtr<IMapDescription> map = CopyMapDescription(defaultMap);
  if (!map || !server) {
    errors.Add(L"InternalError", L"MapServer can't export image.");
    // An empty format makes the report image a PNG, whatever map format was requested; the other
    // export failures below do the same.
    report.format.clear();
    WriteExceptionReport(code, exceptionFormat, report, errors, stream, contentType);
    return;
  }

  // Time, always in UTC.
  ComPtr<IUnknown> currentExtent;
  // Stays null for an explicit range, which SetMapDescriptionTime builds from start and end.
  if (timeGiven && current) currentExtent = QueryMapLayersTimeExtent(info);
  SetMapDescriptionTime(map, timeGiven, current, currentExtent, start.As<IUnknown>(), end.As<IUnknown>());

  // The requested layers unless the request draws the map as it is.
  if (!(defaultStyles && IsDefaultLayerSelection(layerTable_, map, layerIds) && time.empty() && !customized &&
        definitionIds.empty()))
    BuildRequestedLayerDescriptions(*this, map, layerIds, styleNames, &sldBodyDocument, &sldDocument, definitionIds,
                                    definitionClauses);
  // An elevation that cannot reach its layer would draw every elevation.
  if (!elevationDefinition.empty() && elevationLayer >= 0 &&
      FAILED(ApplyElevationDefinition(map, elevationDefinition, elevationLayer))) {
    errors.Add(L"InternalError", L"MapServer can't export image.");
    report.format.clear();
    WriteExceptionReport(code, exceptionFormat, report, errors, stream, contentType);
    return;
  }

  // Extent, spatial reference, background and transparency.
  map->put_MapArea(CreateMapExtent(box, spatialReference));
  map->put_SpatialReference(spatialReference.As<IUnknown>());
  ComPtr<IColor> color;
  CreateColorObject(color);
  // The background is held by two colour objects: this one for the fill symbol, the other for the
  // transparent colour of the map.
  ComPtr<IRgbColor> classic = CreateRgbColor();
  ComPtr<IFillSymbol> fill = CreateFillSymbol();
  if (color) color->put_RGB(static_cast<LONG>(background));
  if (classic) classic->put_RGB(static_cast<LONG>(background));
  if (fill && classic) {
    fill->put_Color(classic.As<IColor>());
    map->put_BackgroundSymbol(fill);
  }
  // Transparency works by naming the background colour as the transparent one, so both have to be
  // the same value. Null turns it off, also when the copied default had one.
  map->put_TransparentColor(transparent ? color.get() : nullptr);

  // Image type and display.
  ComPtr<IImageType> imageType = CreateImageType();
  ComPtr<IImageDisplay> display;
  CreateImageDisplay(display);
  ComPtr<IImageDescription> image = CreateAs<IImageDescription>(carto::CLSID_ImageDescription);
  if (imageType) {
    imageType->put_Format(WMSImageFormatCode(format));
    imageType->put_ReturnType(1);
  }
  if (display) {
    // This is the size that follows the box's aspect, which may differ from the requested one; the
    // resize below makes up for it.
    display->put_Width(exportWidth);
    display->put_Height(exportHeight);
    display->put_DPI(static_cast<double>(dpi));
  }
  if (image) {
    image->put_Type(imageType);
    image->put_Display(display);
  }

  // Export.
  ComPtr<IUnknown> result;
  if (image && imageType && display) {
    // The extended export is preferred when the server object offers it. The result codes are not
    // looked at, because a failed call shows up below as an image without bytes.
    if (ComPtr<IDynamicMapServer> dynamic = object.As<IDynamicMapServer>())
      dynamic->ExportMapImageEx(map.As<IUnknown>(), image.As<IUnknown>(), nullptr, &result);
    else
      server->ExportMapImage(map.As<IUnknown>(), image.As<IUnknown>(), &result);
    SetErrorInfo(0, nullptr);
  }
  ComPtr<IMapImage> drawn = result.As<IMapImage>();
  SAFEARRAY* mime = nullptr;
  if (drawn) drawn->get_MimeData(&mime);
  std::string bytes = SafeArrayBytes(mime);
  // The bytes have been copied, and the array handed out by get_MimeData is released here.
  if (mime) SafeArrayDestroy(mime);
  // One test covers a missing image object, a failed export and an image without data.
  if (bytes.empty()) {
    errors.Add(L"InternalError", L"MapServer can't export image.");
    report.format.clear();
    WriteExceptionReport(code, exceptionFormat, report, errors, stream, contentType);
    return;
  }

  // The image as drawn, or resized to the requested size.
  if (resample) {
    std::string resized, failure;
    // The target is the size the client asked for, not the export size.
    if (!WMSImageResampler::Resample(bytes, format, imageWidth, imageHeight, &resized, &failure)) {
      // A resize that fails is answered as a failed export, never with an empty image.
      logger_.LogMessageFormat(1, kDispatch, 16008, L"GDal driver method failed. %s",
                               String::FromUtf8(failure).c_str());
      errors.Add(L"InternalError", L"MapServer can't export image.");
      report.format.clear();
      WriteExceptionReport(code, exceptionFormat, report, errors, stream, contentType);
      return;
    }
    // From here on the write does not need to know whether the image was resized.
    bytes.swap(resized);
  }
  if (FAILED(KRG::WriteAll(stream, bytes.data(), bytes.size()))) {
    logger_.LogMessage(1, kDispatch, 16008, L"The map image could not be written.");
    return;
  }
  *contentType = type;
}

}  // namespace ovra
