// The dictionary renderer: its style by URL, style file path or dictionary name, the
// field map, the configuration values and the scaling expression.
#include <cwctype>

#include <Mervel/GISProjectUtil.h>
#include <Qzbase/Variant.h>
#include <ole/url.h>

#include "frame/TypedCreators.h"
#include "json/JSONSerializerRendix.h"
#include "json/RendererJSONSupport.h"

namespace ovra {

using namespace renderjson;

namespace {

bool IsConfigurationKey(ICIMDictionaryConfigurationKeys* keys, const BString& key) {
  auto configuration = Object<IArrayOfCIMStringMap>(keys, &ICIMDictionaryConfigurationKeys::get_Configuration);
  LONG count = 0;
  if (!configuration || configuration->get_Count(&count) != S_OK) return false;
  for (LONG i = 0; i < count; ++i) {
    ComPtr<ICIMStringMap> entry;
    configuration->get_Item(i, entry.GetAddressOf());
    if (entry && Text(entry.get(), &ICIMStringMap::get_Key).str() == key.str()) return true;
  }
  return false;
}

bool EndsWithStylx(const std::wstring& style) {
  if (style.size() < 6) return false;
  std::wstring tail = style.substr(style.size() - 6);
  for (auto& c : tail) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
  return tail == L".stylx";
}

}  // namespace

ComPtr<IJSONObject> JSONSerializerRendix::QueryJSONExpressionInfo(ICIMExpressionInfo* info) {
  BString expression = Text(info, &ICIMExpressionInfo::get_Expression);
  if (!info || expression.IsEmpty()) return {};
  ComPtr<IJSONObject> json = CreateJSONObject();
  if (!json) return {};
  PutText(json.get(), L"expression", expression.c_str());
  PutText(json.get(), L"title", Text(info, &ICIMExpressionInfo::get_Title).c_str());
  return json;
}

HRESULT JSONSerializerRendix::QueryJSONDictionaryRenderer(LONG, const ServerLogger*, IUnknown* renderer,
                                                          IJSONObject* output, unsigned char* unsupported) {
  auto dictionary = Kesh::As<ICIMDictionaryRenderer>(renderer);
  auto keys = Kesh::As<ICIMDictionaryConfigurationKeys>(renderer);
  if (!dictionary || !keys) return S_FALSE;
  if (!output) return E_POINTER;
  PutText(output, L"type", L"dictionary");
  BString style = Text(dictionary.get(), &ICIMDictionaryRenderer::get_DictionaryName);
  if (EndsWithStylx(style.str()) && outputMode == 2) {
    std::wstring path = style.str();
    Variant relative;
    if (options_ && options_->GetProperty(BString(L"RelativePath"), &relative) == S_OK && relative.vt == VT_BSTR) {
      std::wstring made = GISProjectUtil::GetRelativePath(relative.bstrVal, style.c_str());
      if (!made.empty()) path = made;
    }
    std::wstring url(2048, L'\0');
    DWORD size = 2048;
    if (SUCCEEDED(UrlCreateFromPathW(path.c_str(), url.data(), &size, 0))) {
      UrlUnescapeW(url.data(), nullptr, nullptr, URL_UNESCAPE_INPLACE);
      path = url.c_str();
    }
    PutText(output, L"stylePath", path.c_str());
  } else if (PathIsURLW(style.c_str())) {
    PutText(output, L"url", style.c_str());
  } else if (outputMode == 2) {
    PutText(output, L"dictionaryName", style.c_str());
  } else {
    // A web map cannot name a local style or a dictionary.
    output->Clear();
    if (unsupported) *unsupported = 1;
    return S_FALSE;
  }

  auto fieldMap = Object<IArrayOfCIMStringMap>(dictionary.get(), &ICIMDictionaryRenderer::get_FieldMap);
  LONG count = 0;
  if (fieldMap && fieldMap->get_Count(&count) == S_OK && count > 0) {
    ComPtr<IJSONObject> fields, configuration;
    output->CreateMemberObject(BString(L"fieldMap"), fields.GetAddressOf());
    output->CreateMemberObject(BString(L"configuration"), configuration.GetAddressOf());
    for (LONG i = 0; i < count; ++i) {
      ComPtr<ICIMStringMap> entry;
      fieldMap->get_Item(i, entry.GetAddressOf());
      if (!entry) continue;
      BString key = Text(entry.get(), &ICIMStringMap::get_Key);
      BString value = Text(entry.get(), &ICIMStringMap::get_Value);
      IJSONObject* into = IsConfigurationKey(keys.get(), key) ? configuration.get() : fields.get();
      if (into) PutText(into, key.c_str(), value.c_str());
    }
  }
  auto scaling = Object<ICIMExpressionInfo>(dictionary.get(), &ICIMDictionaryRenderer::get_ScalingExpressionInfo);
  if (ComPtr<IJSONObject> scalingJSON = QueryJSONExpressionInfo(scaling.get()))
    output->AddObject(BString(L"scalingExpressionInfo"), scalingJSON.get());
  return S_OK;
}

}  // namespace ovra
