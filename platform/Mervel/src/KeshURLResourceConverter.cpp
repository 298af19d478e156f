/*
 * Converts pictures between raw bytes, files, data URLs and graphics images. Encoding goes from a
 * file to its bytes and then to a base64 data URL, with the media type taken from the leading
 * bytes and not from the file name. Decoding accepts a data URL, a file URL or a plain path, and
 * refuses other URL schemes without any network access. Outputs are nulled first, and most
 * failures also report a message.
 */
#include "Mervel/KeshURLResourceConverter.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include <ole/comptr.h>

#include <Krgapi/KRGError.h>
#include <Qzbase/Base64.h>

namespace Kesh {
namespace {

// Only the text is lowercased, so the prefix must be given in lower case. A text shorter than the
// prefix does not match.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
  size_t i = 0;
  for (; prefix[i]; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// The bytes of a data URL: base64 when its header ends in ";base64", else the text as is.
bool DataBytes(const std::string& url, std::string* bytes) {
  size_t comma = url.find(',');
  if (comma == std::string::npos) return false;
  // The 5 skips "data:", which the caller has already checked. In "data:image/png;base64,AAAA" the
  // comma is at 21, the header is "image/png;base64" and the body is "AAAA".
  std::string header = url.substr(5, comma - 5), body = url.substr(comma + 1);
  if (header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0) return QzBase64Decode(body, bytes);
  *bytes = body;
  return true;
}

// The media type of the picture the bytes begin with, or null.
const char* PictureMediaType(const std::string& bytes) {
  const auto starts = [&](std::string_view magic) { return bytes.compare(0, magic.size(), magic) == 0; };
  if (starts("\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts("\xff\xd8\xff")) return "image/jpeg";
  if (starts("GIF87a") || starts("GIF89a")) return "image/gif";
  if (starts("BM")) return "image/bmp";
  // The lengths are given because these signatures contain a zero byte, at which a view made from
  // the plain literal would end.
  if (starts(std::string_view("II*\0", 4)) || starts(std::string_view("MM\0*", 4))) return "image/tiff";
  return nullptr;
}

}  // namespace

HRESULT KeshURLResourceConverter::GetDataURLFromBytes(const std::string& bytes, BSTR* url) {
  if (!url) return E_POINTER;
  *url = nullptr;
  if (bytes.size() > kMaxPictureBytes) return KRG::ReportError(E_OUTOFMEMORY, L"The picture is too large.");
  const char* type = PictureMediaType(bytes);
  if (!type) return KRG::ReportError(E_INVALIDARG, L"The bytes are no PNG, JPEG, GIF, BMP or TIFF picture.");
  ComPtr<IKRGImage> image;
  // The image is decoded only to prove that the bytes are a readable picture, as a matching
  // signature alone does not show that. The URL is built from the original bytes, so nothing is
  // re-encoded.
  HRESULT hr = KRG::CreateImage(bytes, 96.0, &image);
  if (FAILED(hr) || !image) return FAILED(hr) ? hr : E_FAIL;
  const std::string text = std::string("data:") + type + ";base64," + QzBase64Encode(bytes);
  *url = SysAllocString(ole::FromUtf8(text).c_str());
  return *url ? S_OK : E_OUTOFMEMORY;
}

HRESULT KeshURLResourceConverter::GetDataURLFromFile(const wchar_t* path, BSTR* url, void* /*size*/) {
  if (!url) return E_POINTER;
  *url = nullptr;
  if (!path || !*path) return KRG::ReportError(E_INVALIDARG, L"The picture has no file.");
  std::ifstream in(ole::ToUtf8(std::wstring(path)), std::ios::binary);
  if (!in) return KRG::ReportError(E_FAIL, L"The picture file cannot be opened.");
  std::string bytes;
  char block[65536];
  // The last, short block makes read fail but still has bytes to keep, which the gcount test lets
  // through. A file of 70000 bytes arrives as 65536 and then 4464.
  while (in.read(block, sizeof block) || in.gcount() > 0) {
    bytes.append(block, static_cast<size_t>(in.gcount()));
    // Checked after each block, so an oversized file is given up early instead of being loaded
    // whole.
    if (bytes.size() > kMaxPictureBytes) return KRG::ReportError(E_OUTOFMEMORY, L"The picture is too large.");
  }
  if (in.bad()) return KRG::ReportError(E_FAIL, L"The picture file cannot be read.");
  return GetDataURLFromBytes(bytes, url);
}

HRESULT KeshURLResourceConverter::GetKRGImageFromURL(const wchar_t* source, IKRGImage** image) {
  if (!image) return E_POINTER;
  *image = nullptr;
  std::string url = source ? ole::ToUtf8(std::wstring(source)) : std::string();
  if (url.empty()) return KRG::ReportError(E_INVALIDARG, L"The picture has no source.");
  std::string bytes;
  // Data URLs are tested first because their content may itself contain "://", which the next test
  // would take for a web address.
  if (StartsWithNoCase(url, "data:")) {
    if (!DataBytes(url, &bytes) || bytes.empty()) return KRG::ReportError(E_INVALIDARG, L"The picture's data URL is malformed.");
  } else if (url.find("://") != std::string::npos && !StartsWithNoCase(url, "file://")) {
    return KRG::ReportError(E_INVALIDARG, L"Pictures are read from files and data URLs only; web addresses are not fetched.");
  } else {
    std::string path = StartsWithNoCase(url, "file://") ? url.substr(7) : url;
    std::ifstream in(path, std::ios::binary);
    if (!in) return KRG::ReportError(E_FAIL, L"The picture file cannot be opened.");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // An empty file is reported as unreadable here, before the image decoder sees it.
    if (in.bad() || bytes.empty()) return KRG::ReportError(E_FAIL, L"The picture file cannot be read.");
  }
  return KRG::CreateImage(bytes, 96.0, image);
}

}  // namespace Kesh
