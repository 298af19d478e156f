/*
 * Turns an SVG file into a PNG picture embedded in a picture marker. ReadFile checks the marker's
 * interfaces, the file's size and the SVG's references before anything is drawn. RenderPng then
 * draws the text with librsvg and cairo, and the result goes into the marker as a base64 data URL
 * along with a size in points. The marker is changed only after the drawing has succeeded.
 */
#include "Mervel/SvgPicture.h"

#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <Krgapi/KRGError.h>
#include <Modelra/CIM.h>
#include <Qzbase/Base64.h>
#include <Qzbase/QzObject.h>
#include <ole/comptr.h>

namespace Kesh {
namespace {

// Characters pass through as unsigned char because tolower is undefined for negative values, which
// bytes of UTF-8 text can have where char is signed.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// False when the document declares a type or entities, or refers to anything outside
// itself: every href and url() must be "#..." or a data URL.
bool SelfContained(const std::string& svg) {
  // The searches below run on lowered text, so the spelling of names and schemes in capitals makes
  // no difference.
  const std::string text = Lower(svg);
  if (text.find("<!doctype") != std::string::npos || text.find("<!entity") != std::string::npos) return false;
  if (text.find("<?xml-stylesheet") != std::string::npos || text.find("@import") != std::string::npos) return false;
  auto local = [](const std::string& value) {
    size_t start = value.find_first_not_of(" \t\r\n'\"");
    // Leading blanks and quotes are skipped, so url('#a') is judged by its "#". A value with
    // nothing else in it refers to nothing and passes.
    if (start == std::string::npos) return true;
    return value[start] == '#' || value.compare(start, 5, "data:") == 0;
  };
  // Searching for the bare name also finds prefixed forms such as xlink:href.
  for (size_t at = text.find("href"); at != std::string::npos; at = text.find("href", at + 4)) {
    size_t equals = text.find_first_not_of(" \t\r\n", at + 4);
    // Without an equals sign the word is ordinary text and not an attribute. An attribute whose
    // value is unquoted or never closed makes the whole document fail.
    if (equals == std::string::npos || text[equals] != '=') continue;
    size_t quote = text.find_first_not_of(" \t\r\n", equals + 1);
    if (quote == std::string::npos || (text[quote] != '"' && text[quote] != '\'')) return false;
    const size_t end = text.find(text[quote], quote + 1);
    if (end == std::string::npos || !local(text.substr(quote + 1, end - quote - 1))) return false;
  }
  for (size_t at = text.find("url("); at != std::string::npos; at = text.find("url(", at + 4)) {
    const size_t end = text.find(')', at);
    if (end == std::string::npos || !local(text.substr(at + 4, end - at - 4))) return false;
  }
  return true;
}

// Cairo calls this repeatedly with pieces of the PNG; closure is the string that collects them.
cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

HRESULT Refuse(const std::wstring& message) { return KRG::ReportError(E_INVALIDARG, message.c_str()); }

// The SVG as a PNG no larger than kMaxSvgPixels a side, with its size in pixels.
HRESULT RenderPng(const std::string& svg, std::string* png, double* heightPixels) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
  if (!handle) {
    const std::string reason = error && error->message ? error->message : "unreadable";
    if (error) g_error_free(error);
    return Refuse(L"The SVG cannot be read: " + std::wstring(reason.begin(), reason.end()));
  }
  double width = 0, height = 0;
  gboolean hasViewBox = FALSE, hasWidth = FALSE, hasHeight = FALSE;
  RsvgLength w{}, h{};
  RsvgRectangle viewBox{};
  // The view box is fetched first because it serves as the size when the document gives none in
  // pixels.
  rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &w, &hasHeight, &h, &hasViewBox, &viewBox);
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (hasViewBox && (!(viewBox.width > 0) || !(viewBox.height > 0))) {
    g_object_unref(handle);
    return Refuse(L"The SVG has an empty view box.");
  }
  // Width and height given as percentages, for instance, have no pixel size of their own, so the
  // view box supplies it. Without one, both stay unusable and are refused below.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &width, &height) && hasViewBox) {
    width = viewBox.width;
    height = viewBox.height;
  }
  if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) {
    g_object_unref(handle);
    return Refuse(L"The SVG has no size.");
  }
  // Pictures are shrunk but not enlarged: one twice as wide as the limit gets a scale of 0.5, and
  // a smaller one keeps 1.0.
  const double scale = std::min(1.0, kMaxSvgPixels / std::max(width, height));
  // A very long, thin picture could round to zero pixels on its short side after scaling, hence
  // the minimum of 1.
  const int pixelsX = std::max(1, static_cast<int>(std::lround(width * scale)));
  const int pixelsY = std::max(1, static_cast<int>(std::lround(height * scale)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsX, pixelsY);
  cairo_t* cr = cairo_create(surface);
  const RsvgRectangle viewport{0, 0, static_cast<double>(pixelsX), static_cast<double>(pixelsY)};
  const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
  g_object_unref(handle);
  HRESULT hr = S_OK;
  // Both results are checked, since cairo records its errors, including a surface that could not
  // be created, in the context and not in a return value.
  if (!drawn || cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
    const std::string reason = error && error->message ? error->message : "drawing failed";
    hr = Refuse(L"The SVG cannot be drawn: " + std::wstring(reason.begin(), reason.end()));
  }
  if (error) g_error_free(error);
  // The context goes before the encoding; the surface is still needed there and is released last.
  cairo_destroy(cr);
  if (SUCCEEDED(hr) && cairo_surface_write_to_png_stream(surface, &Append, png) != CAIRO_STATUS_SUCCESS)
    hr = KRG::ReportError(E_FAIL, L"The SVG picture cannot be encoded.");
  cairo_surface_destroy(surface);
  *heightPixels = pixelsY;
  return hr;
}

class SvgPicture : public QzObject<ISvgPicture> {
 public:
  HRESULT ReadFile(BSTR path, LONG flags, IUnknown*, IUnknown* marker) override {
    if (!path || !SysStringLen(path) || !marker) return E_POINTER;
    if (flags != 0) return E_INVALIDARG;
    ComPtr<ICIMPictureMarker> picture;
    ComPtr<ICIMMarker> sized;
    ComPtr<ICIMSymbolLayer> layer;
    // All three interfaces are obtained up front, so an unsuitable marker is refused before the
    // file is touched.
    if (FAILED(picture.QueryFrom(marker)) || FAILED(sized.QueryFrom(marker)) || FAILED(layer.QueryFrom(marker)))
      return E_INVALIDARG;
    std::error_code ec;
    const std::filesystem::path file(std::wstring(path, SysStringLen(path)));
    const uintmax_t size = std::filesystem::file_size(file, ec);
    // The file_size error must be tested before is_regular_file reuses ec.
    if (ec || !std::filesystem::is_regular_file(file, ec)) return Refuse(L"The SVG file cannot be read.");
    if (size > kMaxSvgBytes) return Refuse(L"The SVG file is too large.");
    std::ifstream in(file, std::ios::binary);
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A length other than the one measured means that the file changed or was cut short while
    // being read.
    if (in.bad() || svg.size() != size) return Refuse(L"The SVG file cannot be read.");
    if (Lower(svg).find("<svg") == std::string::npos) return Refuse(L"The file is no SVG.");
    if (!SelfContained(svg)) return Refuse(L"The SVG refers to other documents or declares entities.");
    std::string png;
    double heightPixels = 0;
    HRESULT hr = RenderPng(svg, &png, &heightPixels);
    if (FAILED(hr)) return hr;
    const std::wstring url = L"data:image/png;base64," + [&] {
      const std::string text = QzBase64Encode(png);
      return std::wstring(text.begin(), text.end());
    }();
    // Converts pixels at 96 per inch to points at 72 per inch, so a picture 96 pixels high gets
    // size 72. The height is that of the finished PNG, after any shrinking. These calls stop at
    // the first failure and do not undo the earlier ones.
    if (FAILED(hr = picture->put_URL(url.c_str())) || FAILED(hr = sized->put_Size(heightPixels * 72.0 / 96.0)) ||
        FAILED(hr = layer->put_Enable(VARIANT_TRUE)))
      return hr;
    return S_OK;
  }
};

QZ_REGISTER_CLASS(SvgPicture, "{2F560389-EC4B-4722-9C85-C0867C57F9B7}");

}  // namespace
}  // namespace Kesh
