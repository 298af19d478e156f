#include "Mervel/KeshURLResourceConverter.h"

#include <cctype>
#include <fstream>
#include <iterator>
#include <string>

#include <Krgapi/KRGError.h>
#include <Qzbase/Base64.h>

namespace Kesh {
namespace {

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
  std::string header = url.substr(5, comma - 5), body = url.substr(comma + 1);
  if (header.size() >= 7 && header.compare(header.size() - 7, 7, ";base64") == 0) return QzBase64Decode(body, bytes);
  *bytes = body;
  return true;
}

}  // namespace

HRESULT KeshURLResourceConverter::GetKRGImageFromURL(const wchar_t* source, IKRGImage** image) {
  if (!image) return E_POINTER;
  *image = nullptr;
  std::string url = source ? ole::ToUtf8(std::wstring(source)) : std::string();
  if (url.empty()) return KRG::ReportError(E_INVALIDARG, L"The picture has no source.");
  std::string bytes;
  if (StartsWithNoCase(url, "data:")) {
    if (!DataBytes(url, &bytes) || bytes.empty()) return KRG::ReportError(E_INVALIDARG, L"The picture's data URL is malformed.");
  } else if (url.find("://") != std::string::npos && !StartsWithNoCase(url, "file://")) {
    return KRG::ReportError(E_INVALIDARG, L"Pictures are read from files and data URLs only; web addresses are not fetched.");
  } else {
    std::string path = StartsWithNoCase(url, "file://") ? url.substr(7) : url;
    std::ifstream in(path, std::ios::binary);
    if (!in) return KRG::ReportError(E_FAIL, L"The picture file cannot be opened.");
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad() || bytes.empty()) return KRG::ReportError(E_FAIL, L"The picture file cannot be read.");
  }
  return KRG::CreateImage(bytes, 96.0, image);
}

}  // namespace Kesh
