// GetFeatureInfo: the map a client drew with GetMap set up again, the pixel turned into a
// map point, the features there identified by the map service, and the raw document
// turned into the requested info format.
#include <algorithm>

#include <Carto/RequestDescriptions.h>
#include <Formix/ClassIds.h>
#include <Formix/Geometry.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>
#include <Qzbase/TimeObjects.h>
#include <Qzbase/ValueArrays.h>
#include <Qzbase/XMLElementReader.h>

#include "frame/TypedCreators.h"
#include "wms/DataConnectionSnapshot.h"
#include "wms/FeatureInfoDocument.h"
#include "wms/FeatureInfoTemplate.h"
#include "wms/MapDescriptionCopy.h"
#include "wms/RequestedLayerDescriptions.h"
#include "wms/WMSChildParameters.h"
#include "wms/WMSDimensionFilters.h"
#include "wms/WMSDimensionValues.h"
#include "wms/WMSGetFeatureInfo.h"
#include "wms/WMSGetMap.h"
#include "wms/WMSLayerSelection.h"
#include "wms/WMSServerX.h"
#include "wms/WMSTimeValue.h"

namespace ovra {

// Turns a pixel of a client's map into the features found there, and checks the two kinds of
// parameter that belong to this request alone. The parameter checks add to one error list without
// stopping, so a client gets its mistakes together in a single report. Once that list is empty,
// the map description, the point and the layer list are built, the map service identifies, and the
// result passes through the raw document and the template into the stream. The pixel has to be
// checked against the image size first and then follow that size through the aspect correction,
// because the map point is computed from both. Layer connections are shared with the service, so
// they are changed only while a snapshot is alive to restore them.
LONG ValidatePixelPosition(const std::wstring& text, LONG limit, WMSErrorList& errors) {
  const long long value = LeadingDigits(text);
  // With a limit of 256, "300" gives 256 and an error, "-5" gives 0 and an error, and "256" itself
  // is accepted. Empty text reads as 0 and passes without an error.
  if (value > limit) {
    errors.Add(L"InvalidPoint", L"Parameter X(or Y,I,J) out of the scope.");
    return limit;
  }
  if (value < 0) {
    errors.Add(L"InvalidPoint", L"Parameter X(or Y,I,J) can't be negative.");
    return 0;
  }
  return static_cast<LONG>(value);
}

std::wstring FeatureInfoContentType(const std::wstring& infoFormat) {
  for (const wchar_t* format : {L"text/xml", L"text/html", L"text/plain", L"application/vnd.ogc.wms_xml",
                                L"application/vnd.ovra.wms_featureinfo_xml", L"application/vnd.ovra.wms_raw_xml"})
    if (String(infoFormat).EqualsNoCase(format)) return infoFormat;
  if (String(infoFormat).EqualsNoCase(L"application/geo+json")) return L"application/geo+json";
  // Empty is the signal for an unknown format; GetFeatureInfo decides by version whether that is
  // an error or becomes text/xml.
  return {};
}

// Every exit before the end, except a failed write, answers with an exception report. The content
// type of a normal answer is set last, after the document has been written.
void WMSServerX::GetFeatureInfo(IXMLElement* request, IStream* stream, std::wstring* contentType) {
  ComPtr<IMapServerInfo> info;
  GetMapServerInfo(&info);
  ComPtr<IMapServer> server = ServerObject().As<IMapServer>();
  auto read = [&](const wchar_t* name) { return RequestParameterText(request, name); };
  const std::wstring exceptions = read(L"exceptions");
  const std::wstring version = RequestVersionText(request);
  const std::wstring srs = ReadChildParameter(request, L"srs");
  const std::wstring crs = ReadChildParameter(request, L"crs");
  const std::wstring bbox = read(L"bbox");
  const std::wstring width = read(L"width");
  const std::wstring height = read(L"height");
  const std::wstring queryLayers = read(L"query_layers");
  std::wstring column = read(L"i");
  if (column.empty()) column = read(L"x");
  std::wstring row = read(L"j");
  if (row.empty()) row = read(L"y");
  const std::wstring infoFormat = read(L"info_format");
  const std::wstring featureCountText = read(L"feature_count");
  const std::wstring time = read(L"time");
  const std::wstring layerDefs = ReadLayerDefsParameter(request);
  const std::wstring elevation = read(L"elevation");
  const std::wstring xslTemplate = read(L"xsl_template");
  const std::wstring toleranceText = read(L"identifytoleranceinpixel");

  WMSErrorList errors;
  ComPtr<ITime> start, end;
  bool current = false;
  const bool timeGiven = ValidateTime(time, start, end, &current, errors);
  const int code = NegotiateVersion(version, errors);
  const std::wstring exceptionFormat = ValidateExceptions(exceptions, code, errors);
  std::vector<LONG> definitionIds;
  std::vector<std::wstring> definitionClauses;
  ValidateLayerDefs(*this, layerDefs, &definitionIds, &definitionClauses, errors);
  // This request reads no SLD parameter, so two empty documents fill the places that
  // BuildRequestedLayerDescriptions has for them.
  SLDocument noBody, noSld;

  LONG wkid = 0;
  ComPtr<ISpatialReference> spatialReference;
  bool customized = false;
  // The box has already been through OrderBBoxAxes, so the arithmetic below takes minx and maxx as
  // the horizontal range.
  const WMSBBox box = ResolveRequestBox(*this, code, srs, crs, bbox, &wkid, spatialReference, &customized, errors);
  const LONG imageWidth = ValidateWidth(width, maxImageWidth_, errors);
  const LONG imageHeight = ValidateHeight(height, maxImageHeight_, errors);
  // The limits are the validated width and height, which is why the size has to be checked before
  // the pixel.
  LONG pixelColumn = ValidatePixelPosition(column, imageWidth, errors);
  LONG pixelRow = ValidatePixelPosition(row, imageHeight, errors);

  std::wstring type = FeatureInfoContentType(infoFormat);
  if (type.empty()) {
    // Versions above 111 reject an unknown format; 111 and older fall back to text/xml.
    if (code > 111) errors.Add(L"InvalidFormat", L"Parameter 'InfoFormat' contains unacceptable value.");
    else type = L"text/xml";
  }
  // What the raw document is made for: an unknown format of an old version is text/xml.
  const std::wstring answerFormat = FeatureInfoContentType(infoFormat).empty() ? type : infoFormat;
  long featureCount = 1;
  if (!featureCountText.empty()) {
    const long long value = LeadingDigits(featureCountText);
    // The cap keeps the value inside a 32-bit long: 5000000000 becomes 1000000000. Zero, negative
    // numbers and text without leading digits are errors.
    if (value >= 1) featureCount = static_cast<long>(std::min<long long>(value, 1000000000LL));
    else errors.Add(L"InvalidFormat", L"Parameter 'feature_count' contains unacceptable value.");
  }
  LONG tolerance = identifyTolerance_;
  if (!toleranceText.empty()) {
    const long long value = LeadingDigits(toleranceText);
    // The tolerance may not exceed the longer side of the image: for 400 by 300 pixels, 400 is
    // accepted and 401 is an error.
    if (value >= 1 && value <= std::max(imageWidth, imageHeight)) tolerance = static_cast<LONG>(value);
    else errors.Add(L"InvalidFormat", L"Parameter 'IdentifyToleranceInPixel' contains unacceptable value.");
  }
  std::vector<LONG> layerIds = ResolveLayerNames(*this, queryLayers, errors);
  std::vector<std::wstring> styleNames;
  // The style text is empty because this request has no styles parameter; the call is made for the
  // list of names that goes along with the layer ids.
  ValidateStyles(L"", layerIds.size(), &styleNames, errors);
  // Groups are expanded before the snapshot is taken, so that the snapshot, the filters and the
  // identify call work on the same ids.
  ExpandGroupLayers(*this, &layerIds, &styleNames);
  // The dimension filters point the layers' shared connections at the slices asked for;
  // the snapshot puts them back when this request ends, on every way out.
  WMSDimensionMap dimensions;
  const bool hasDimensions = code > 100 && ReadRequestDimensions(request, &dimensions);
  DataConnectionSnapshot snapshot(layerIds, server, info, mapName_, hasDimensions || !elevation.empty(), &logger_,
                                  [this] { MarkRestoreFailed(); });
  std::wstring elevationDefinition;
  LONG elevationLayer = -1;
  // This may change the layers' connections, so the snapshot above has to exist already. It runs
  // before the error check, so its own errors join the ones collected so far.
  ApplyRequestFilters(layerIds, hasDimensions ? &dimensions : nullptr, elevation, &elevationDefinition, &elevationLayer,
                      server, mapName_, errors, &logger_);

  WMSReportImage report;
  // Yellow, as the value is ordered 0x00BBGGRR.
  report.background = 0x0000FFFF;
  report.width = imageWidth;
  report.height = imageHeight;
  if (!errors.Empty()) {
    WriteExceptionReport(code, exceptionFormat, report, errors, stream, contentType);
    return;
  }

  LONG exportWidth = imageWidth, exportHeight = imageHeight;
  // The pixel is passed together with the size, since the map point below divides the one by the
  // other and both must be in the same scale.
  ReaspectImageSize(box, &exportWidth, &exportHeight, &pixelColumn, &pixelRow);

  ComPtr<IMapDescription> defaultMap;
  if (info) info->get_DefaultMapDescription(&defaultMap);
  // Everything set below goes into this copy and not into the service's default description.
  ComPtr<IMapDescription> map = CopyMapDescription(defaultMap);
  ComPtr<IPoint> point = CreatePoint();
  ComPtr<ILongArray> layerList = CreateLongArray();
  ComPtr<IImageDisplay> display;
  CreateImageDisplay(display);
  if (!map || !server || !point || !layerList || !display) {
    errors.Add(L"InternalError", L"MapServer can't identify.");
    WriteExceptionReport(code, exceptionFormat, report, errors, stream, contentType);
    return;
  }
  ComPtr<IUnknown> currentExtent;
  // The service's time extent is asked for only when the request wants the current time; a given
  // start and end need no query.
  if (timeGiven && current) currentExtent = QueryMapLayersTimeExtent(info);
  map->put_MapArea(CreateMapExtent(box, spatialReference));
  map->put_SpatialReference(spatialReference.As<IUnknown>());
  SetMapDescriptionTime(map, timeGiven, current, currentExtent, start.As<IUnknown>(), end.As<IUnknown>());

  // The pixel's centre-free corner in map units, y growing downward on the device: the
  // mapping the map service uses when it draws the same box at that size.
  const double x = box.minx + (box.maxx - box.minx) * pixelColumn / exportWidth;
  // For a box from y = 0 to 100 and a height of 200, row 50 gives 100 - 100 * 50 / 200 = 75. The
  // box values are doubles, so the product and the quotient keep their fractions.
  const double y = box.maxy - (box.maxy - box.miny) * pixelRow / exportHeight;
  point->PutCoords(x, y);
  if (spatialReference) point->putref_SpatialReference(spatialReference);
  for (LONG id : layerIds) layerList->Add(id);

  // The copied layer descriptions stay as they are only when the request asks for the default
  // selection, with no time, no customized reference system and no layer definitions. Any one of
  // these makes a rebuild necessary.
  if (!(IsDefaultLayerSelection(layerTable_, map, layerIds) && time.empty() && !customized && definitionIds.empty()))
    BuildRequestedLayerDescriptions(*this, map, layerIds, styleNames, &noBody, &noSld, definitionIds,
                                    definitionClauses);
  // Without its where clause the layer would be identified at every elevation, so a failure here
  // ends the request.
  if (!elevationDefinition.empty() && elevationLayer >= 0 &&
      FAILED(ApplyElevationDefinition(map, elevationDefinition, elevationLayer))) {
    errors.Add(L"InternalError", L"MapServer can't identify.");
    WriteExceptionReport(code, exceptionFormat, report, errors, stream, contentType);
    return;
  }
  // Per request, not shared between requests of the extension object.
  display->put_DPI(96.0);
  display->put_Width(exportWidth);
  display->put_Height(exportHeight);

  ComPtr<IUnknown> results;
  // A failed identify is not reported as an error: the document is then written from null results.
  if (FAILED(server->Identify(map.As<IUnknown>(), display.As<IUnknown>(), point.As<IGeometry>(), tolerance, -1,
                              layerList, &results)))
    results = nullptr;
  // Clears the COM error object of this thread, so a failure above is not picked up later as the
  // error of another call.
  SetErrorInfo(0, nullptr);

  const std::wstring raw = WriteFeatureInfoDocument(results, layerTable_, featureCount, answerFormat);
  std::wstring answer;
  // On failure `answer` holds the message instead of the document, and that message becomes the
  // text of the exception.
  if (!ApplyFeatureInfoTemplate(raw, GetPropertyString(properties_, L"PathToCustomXslTemplateFolder"), xslTemplate,
                                answerFormat, &answer)) {
    WMSErrorList templateErrors;
    templateErrors.Add(L"InvalidXslTemplate", answer);
    report.background = 0x00F0F0F0;
    WriteExceptionReport(code, exceptionFormat, report, templateErrors, stream, contentType);
    return;
  }
  if (FAILED(WriteUtf8ToStream(stream, "", answer, ""))) {
    logger_.LogMessage(1, L"WMSServer.get_Data", 16008, L"The feature information could not be written.");
    return;
  }
  *contentType = type;
}

}  // namespace ovra
