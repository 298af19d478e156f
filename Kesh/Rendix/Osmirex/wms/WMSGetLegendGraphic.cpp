// GetLegendGraphic: the legend of one layer, the service's own or that of a user style.
#include <algorithm>
#include <cwchar>
#include <cwctype>
#include <string>

#include <Osmirex/MapServerInterfaces.h>
#include <Qzbase/String.h>

#include "wms/WMSChildParameters.h"
#include "wms/WMSLayerSelection.h"
#include "wms/WMSLegend.h"
#include "wms/WMSParameterValidators.h"
#include "wms/WMSServerX.h"
#include "wms/XMLDocumentLoader.h"

namespace ovra {
namespace {

// The runtime library's reading of an integer: leading blanks, a sign, the leading digits;
// out-of-range values are clamped.
LONG LeadingInteger(const std::wstring& text) {
  // Missing or unreadable text gives 0, which the caller takes as "no size requested"; "12px"
  // gives 12.
  const long long value = std::wcstoll(text.c_str(), nullptr, 10);
  return static_cast<LONG>(std::clamp<long long>(value, -2147483647LL, 2147483647LL));
}

// RRGGBB (with or without "0x") as 0x00BBGGRR; white when empty or unreadable.
uint32_t BackgroundColor(const std::wstring& text) {
  const wchar_t* begin = text.c_str();
  while (std::iswspace(*begin)) ++begin;
  wchar_t* end = nullptr;
  const unsigned long long v = std::wcstoull(begin, &end, 16);
  // No hex digit was read at all. This keeps an explicit "000000", which is black, apart from
  // unreadable text.
  if (end == begin) return 0xFFFFFF;
  // The red and blue bytes change places: FF8000 becomes 0x000080FF. Bits above the lowest 24 are
  // dropped.
  return static_cast<uint32_t>((v & 0xFF) << 16 | ((v >> 8) & 0xFF) << 8 | ((v >> 16) & 0xFF));
}

}  // namespace

// There are two ways to a legend: without a named style the service draws its own, otherwise the
// style is looked up in the SLD documents and drawn from there. Errors are checked in stages,
// because the later steps need a resolved layer that is not a group.
void WMSServerX::GetLegendGraphic(IXMLElement* request, IStream* stream, std::wstring* contentType) {
  ComPtr<IMapServerInfo> info;
  GetMapServerInfo(&info);
  ComPtr<IMapServer> mapServer = ServerObject().As<IMapServer>();
  WMSErrorList errors;
  const auto read = [&](const wchar_t* name) {
    std::wstring value;
    ReadRequestParameter(request, name, &value);
    return value;
  };
  std::wstring version = read(L"version");
  if (version.empty()) version = read(L"wmtver");
  const std::wstring exceptions = read(L"exceptions"), format = read(L"format"), layer = read(L"layer"),
                     style = read(L"style"), rule = read(L"rule"), widthText = read(L"width"),
                     heightText = read(L"height"), transparentText = read(L"transparent"), bgcolor = read(L"bgcolor"),
                     sld = read(L"sld");
  const std::wstring sldBody = ReadSLDBody(request);
  const int code = NegotiateVersion(version, errors);
  const std::wstring exceptionType = ValidateExceptions(exceptions, code, errors);
  const std::wstring imageType = ValidateFormat(format, errors);
  // The requested size is a minimum; 0 and below: as large as the content needs.
  LONG width = std::min(LeadingInteger(widthText), maxImageWidth_);
  LONG height = std::min(LeadingInteger(heightText), maxImageHeight_);
  const bool transparent = ValidateTransparent(transparentText, errors);
  const uint32_t background = BackgroundColor(bgcolor);
  const std::vector<LONG> ids = ResolveLayerNames(layerTable_, layer, errors);
  // The captures are references, so a call reports the errors and the size as they stand at that
  // moment. A negative size becomes 0, which lets the report take the size of its text.
  const auto report = [&] {
    WMSReportImage image;
    image.background = 0xF0F0F0;
    image.width = std::max<LONG>(width, 0);
    image.height = std::max<LONG>(height, 0);
    WriteExceptionReport(code, exceptionType, image, errors, stream, contentType);
  };
  // A request that has failed by now gets its answer before any SLD document is parsed or
  // downloaded.
  if (!errors.Empty()) return report();

  std::vector<std::wstring> styleNames;
  const bool defaultStyles = ValidateStyles(style, ids.size(), &styleNames, errors);
  SLDocument bodyDocument, urlDocument;
  if (!sldBody.empty() && !bodyDocument.parse(mapServer.get(), layerTable_, sldBody))
    errors.Add(L"InvalidFormat", L"parser failed - see server log file for details");
  if (!sld.empty()) {
    std::wstring text;
    // Text from a failed load is not parsed; both failures give the same message.
    if (!LoadXMLDocumentText(sld, XMLSourceOrigin::Request, &text) || !urlDocument.parse(mapServer.get(), layerTable_, text))
      errors.Add(L"InvalidFormat", L"parser failed - see server log file for details");
  }
  CheckLayerStyles(layerTable_, ids, styleNames, &bodyDocument, &urlDocument, &customSLD_, errors);
  // front() below needs at least one id.
  if (ids.empty()) return report();
  // A legend shows one layer, so further ids are not used.
  const LONG layerId = ids.front();
  const std::wstring layerName = GetLayerNameById(layerTable_, layerId);
  ComPtr<IMapLayerInfo> layerInfo = GetLayerInfoById(layerTable_, layerId);
  // Stays false when the layer has no info, so such a layer is treated as an ordinary one.
  VARIANT_BOOL group = VARIANT_FALSE;
  if (layerInfo) layerInfo->get_IsGroupLayer(&group);
  if (group) {
    // Style and SLD errors found since the first check are still in the list, so they are reported
    // together with this one.
    errors.Add(L"InvalidData", L"Parameter 'layer' contains unacceptable layer name.");
    return report();
  }
  if (!errors.Empty()) return report();

  if (defaultStyles) {
    // Width and height go in as pointers, because the service's legend may settle the size itself.
    DrawServiceLegend(layerId, imageType, transparent, background, &width, &height, stream, info.get());
    *contentType = imageType;
    return;
  }
  const std::wstring styleName = styleNames.empty() ? std::wstring() : styleNames.front();
  // The first match wins: the SLD body of the request, then the document behind its "sld"
  // parameter, then the service's custom SLD. A client can thus replace a custom style by sending
  // one with the same layer and style name.
  const SLDStyle* found = bodyDocument.findStyle(layerName, styleName);
  if (!found) found = urlDocument.findStyle(layerName, styleName);
  if (!found) found = customSLD_.findStyle(layerName, styleName);
  if (!found) {
    errors.Add(L"StyleNotDefined",
               String::Format(L"Style '%s' not assigned for layer '%s'.", styleName.c_str(), layerName.c_str()).str());
    return report();
  }
  LONG defaultWidth = 0, defaultHeight = 0;
  GetStyleLegendSize(*found, rule, &defaultWidth, &defaultHeight);
  // Each side is filled in separately, so a client may fix the width and leave the height to the
  // style.
  if (width < 1) width = defaultWidth;
  if (height < 1) height = defaultHeight;
  // The limit is applied again because the style's own size has not been through it: no requested
  // width, a style width of 3000 and a limit of 2048 give 2048.
  width = std::min(width, maxImageWidth_);
  height = std::min(height, maxImageHeight_);
  if (DrawStyleLegend(*found, stream, imageType, transparent, background, rule, width, height)) {
    *contentType = imageType;
    return;
  }
  // The style exists but could not be drawn; the client gets a report in place of the image.
  errors.Add(L"StyleNotDefined", String::Format(L"Can't create style '%s' not assigned for layer '%s'.",
                                                styleName.c_str(), layerName.c_str())
                                     .str());
  report();
}

}  // namespace ovra
