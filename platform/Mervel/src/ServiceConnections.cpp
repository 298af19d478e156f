#include "Mervel/ServiceConnections.h"

#include <cwctype>
#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/ServiceURLInfo.h>
#include <Qzbase/ClassRegistry.h>

namespace Kesh {
namespace {

// The URL's query without its "token" parameters (any letter case); the fragment is dropped.
std::wstring QueryWithoutToken(const std::wstring& url) {
  const size_t mark = url.find(L'?');
  if (mark == std::wstring::npos) return {};
  std::wstring query = url.substr(mark + 1, url.find(L'#', mark) == std::wstring::npos
                                                ? std::wstring::npos
                                                : url.find(L'#', mark) - mark - 1);
  std::wstring kept;
  for (size_t start = 0; start <= query.size();) {
    size_t end = query.find(L'&', start);
    if (end == std::wstring::npos) end = query.size();
    const std::wstring pair = query.substr(start, end - start);
    std::wstring name = pair.substr(0, pair.find(L'='));
    for (wchar_t& c : name) c = static_cast<wchar_t>(std::towlower(c));
    if (!pair.empty() && name != L"token") kept += (kept.empty() ? L"" : L"&") + pair;
    start = end + 1;
  }
  return kept;
}

}  // namespace

ComPtr<ICIMDataConnection> CreateServiceConnectionForPortalItem(const wchar_t* url) {
  if (!url) return nullptr;
  const std::wstring text(url);
  if (text.empty() || text.size() > c_maxServiceURLLength) return nullptr;
  std::wstring scheme = text.substr(0, text.find(L"://"));
  for (wchar_t& c : scheme) c = static_cast<wchar_t>(std::towlower(c));
  if (text.find(L"://") == std::wstring::npos || (scheme != L"http" && scheme != L"https")) return nullptr;
  const ServiceURLInfo info(url, false);
  if (info.GetWholeURL().empty() || info.GetServiceType().empty()) return nullptr;

  ComPtr<ICIMQVSServiceConnection> connection;
  if (FAILED(QzCreateInstance(CLSID_CIMQVSServiceConnection, nullptr, CLSCTX_ALL,
                              ole::iid_of<ICIMQVSServiceConnection>(), connection.OutVoid())) ||
      !connection)
    return nullptr;
  // A token never reaches the connection (documents keep it); other parameters stay.
  const std::wstring query = QueryWithoutToken(text);
  const std::wstring connectionURL = info.GetWholeURL() + (query.empty() ? L"" : L"?" + query);
  if (FAILED(connection->put_URL(connectionURL.c_str())) ||
      FAILED(connection->put_ServiceType(info.GetServiceType().c_str())))
    return nullptr;
  return As<ICIMDataConnection>(connection.get());
}

ComPtr<ICIMDisplayTableDefinition> GetDisplayTableFromLayer(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDisplayTableDefinition> table;
  if (auto feature = As<ICIMFeatureLayerDefinition>(layer)) {
    if (feature->get_FeatureTable(&table) == S_OK && table) return table;
  } else if (auto scene = As<ICIMSceneLayerDefinition>(layer)) {
    if (scene->get_FeatureTable(&table) == S_OK && table) return table;
  }
  return nullptr;
}

HRESULT ResetAllBrokenConnections() { return S_OK; }

}  // namespace Kesh
