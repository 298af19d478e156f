#include "Qzbase/ContentTypeHelper.h"

#include <cwctype>
#include <string>
#include <utility>

namespace ContentTypeHelper {

String GetExtensionFromContentType(const wchar_t* contentType) {
  static const std::pair<const wchar_t*, const wchar_t*> kTable[] = {
      {L"text/plain", L".txt"},           {L"text/html", L".html"},       {L"text/csv", L".csv"},
      {L"text/xml", L".xml"},             {L"application/xml", L".xml"},  {L"application/json", L".json"},
      {L"application/pdf", L".pdf"},      {L"application/zip", L".zip"},  {L"application/msword", L".doc"},
      {L"application/vnd.ms-excel", L".xls"},
      {L"application/vnd.openxmlformats-officedocument.wordprocessingml.document", L".docx"},
      {L"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet", L".xlsx"},
      {L"image/png", L".png"},            {L"image/jpeg", L".jpg"},       {L"image/jpg", L".jpg"},
      {L"image/gif", L".gif"},            {L"image/tiff", L".tif"},       {L"image/bmp", L".bmp"},
      {L"image/svg+xml", L".svg"},        {L"audio/mpeg", L".mp3"},       {L"audio/wav", L".wav"},
      {L"video/mp4", L".mp4"},            {L"video/mpeg", L".mpg"},       {L"application/octet-stream", L".bin"}};
  std::wstring type = contentType ? contentType : L"";
  type = type.substr(0, type.find(L';'));
  while (!type.empty() && std::iswspace(type.back())) type.pop_back();
  size_t start = 0;
  while (start < type.size() && std::iswspace(type[start])) ++start;
  type.erase(0, start);
  for (wchar_t& c : type) c = static_cast<wchar_t>(std::towlower(c));
  for (const auto& entry : kTable)
    if (type == entry.first) return String(entry.second);
  return String(L".bin");
}

}  // namespace ContentTypeHelper
