// SLD graphics: a mark, else an external graphic fetched from an allowed host.
#include <cmath>

#include <Mervel/KeshURLResourceConverter.h>
#include <Qzbase/String.h>
#include <Qzbase/UrlFetch.h>

#include "wms/SLDMarkerSupport.h"
#include "wms/SLDNodeAccess.h"
#include "wms/SLDocument.h"

namespace ovra {

using sld::Create;
using sld::Select;

namespace {

constexpr const wchar_t* kDownload = L"SLDocument.downloadFileFromUrl";

// The file extension of a picture format name; empty for a format not drawn.
std::wstring ExtensionOf(const std::wstring& format) {
  static const struct {
    const wchar_t* extension;
    std::initializer_list<const wchar_t*> names;
  } kFormats[] = {
      {L".bmp", {L"image/bmp", L"bmp"}},
      {L".jpg", {L"image/jpeg", L"jpeg", L"image/jpg", L"jpg"}},
      {L".tif", {L"image/tiff", L"tiff", L"image/tif", L"tif"}},
      {L".png", {L"image/png", L"png", L"image/png8", L"png8", L"image/png24", L"png24", L"image/png32", L"png32"}},
      {L".gif", {L"image/gif", L"gif"}},
  };
  for (const auto& entry : kFormats)
    for (const wchar_t* name : entry.names)
      if (String(format).EqualsNoCase(name)) return entry.extension;
  return std::wstring();
}

}  // namespace

bool SLDocument::parseGraphic(IXMLDOMNode* graphic, ComPtr<ICIMMarker>& marker) {
  marker.Reset();
  if (!graphic) return false;
  return parseMark(graphic, marker) || parseExternalGraphic(graphic, marker);
}

bool SLDocument::parseExternalGraphic(IXMLDOMNode* graphic, ComPtr<ICIMMarker>& out) {
  out.Reset();
  if (!graphic) return false;
  ComPtr<IXMLDOMNode> resource = Select(graphic, L"sld:ExternalGraphic/sld:OnlineResource");
  const std::wstring url = getAttribute(resource.get(), L"xlink:href", L"");
  const std::wstring format = sld::TextOr(graphic, L"sld:ExternalGraphic/sld:Format", L"");
  const double size = toDouble(sld::TextOr(graphic, L"sld:Size", L"6.0"));
  const double rotation = toDouble(sld::TextOr(graphic, L"sld:Rotation", L"0.0"));
  if (url.empty() || format.empty() || ExtensionOf(format).empty()) return false;
  if (!std::isfinite(size) || !std::isfinite(rotation)) return false;

  // The picture goes from the answer's bytes straight into a data URL: no file on disk.
  std::string bytes;
  if (!downloadFileFromUrl(url, &bytes)) return false;
  BString dataUrl;
  if (FAILED(Kesh::KeshURLResourceConverter::GetDataURLFromBytes(bytes, dataUrl.Out())) || dataUrl.IsEmpty()) {
    SetErrorInfo(0, nullptr);
    logger_.LogMessage(100, kDownload, 16008,
                       String::Format(L"Failed to load the ExternalGraphic image: %s.", url.c_str()).c_str());
    return false;
  }
  ComPtr<ICIMPictureMarker> picture = Create<ICIMPictureMarker>(CLSID_CIMPictureMarker);
  ComPtr<ICIMMarker> marker = picture.As<ICIMMarker>();
  ComPtr<ICIMSymbolLayer> layer = picture.As<ICIMSymbolLayer>();
  // The anchor is in absolute units, as the picture's own size is.
  if (!picture || !marker || !layer || FAILED(layer->put_Enable(VARIANT_TRUE)) ||
      FAILED(marker->put_AnchorPointUnits(1)) || FAILED(marker->put_OffsetX(0.0)) ||
      FAILED(marker->put_OffsetY(0.0)) || FAILED(picture->put_URL(dataUrl.c_str())) ||
      FAILED(marker->put_Size(std::min(size, sld::kMaxSymbolSize))) ||
      FAILED(marker->put_Rotation(-std::fmod(rotation, 360.0))))
    return false;
  out = marker;
  return true;
}

bool SLDocument::downloadFileFromUrl(const std::wstring& url, std::string* bytes) const {
  if (!bytes) return false;
  bytes->clear();
  // Only http(s) from the listed hosts, within the cap and the timeout; anything short of
  // a whole answer is a failure.
  if (!QzUrlFetchAllowed(url, fetch_.allowedHosts)) return false;
  QzUrlFetchOptions options;
  options.allowedHosts = fetch_.allowedHosts;
  options.timeoutSeconds = fetch_.timeoutSeconds;
  options.maxBytes = fetch_.maxBytes;
  std::wstring reason;
  if (FAILED(QzFetchUrl(url, options, bytes, &reason))) {
    bytes->clear();
    return false;
  }
  // An empty answer is a download too: it is no picture, which the caller reports.
  return true;
}

}  // namespace ovra
