/*
 * Splits the URL of a map service connection into a server name object and a service name object,
 * using text alone and without contacting the server. The URL is trimmed, checked for its scheme
 * and its ending, and cut at the services part of the path. S_FALSE means that the connection
 * isn't one this code can split, while failing codes are kept for a wrong service type or lack of
 * memory.
 */
#include "Mervel/MapServerConnection.h"

#include <cwctype>
#include <string>

#include <Modelra/CIM.h>
#include <Qzbase/BString.h>
#include <Qzbase/QzObject.h>

namespace Kesh {
namespace {

std::wstring Lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The caller owns the returned string and must free it with SysFreeString.
HRESULT CopyText(const std::wstring& text, BSTR* out) {
  if (!out) return E_POINTER;
  *out = SysAllocString(text.c_str());
  return *out ? S_OK : E_OUTOFMEMORY;
}

class ServerConnectionName final : public QzObject<IQVSServerConnectionName> {
 public:
  explicit ServerConnectionName(std::wstring url) : url_(std::move(url)) {}
  HRESULT get_URL(BSTR* url) override { return CopyText(url_, url); }

 private:
  std::wstring url_;
};

// Holds its own reference to the server name, so that object stays alive as long as this one does.
class ServerObjectName final : public QzObject<IQVSServerObjectName> {
 public:
  ServerObjectName(std::wstring name, std::wstring type, ComPtr<IQVSServerConnectionName> server)
      : name_(std::move(name)), type_(std::move(type)), server_(std::move(server)) {}
  HRESULT get_Name(BSTR* name) override { return CopyText(name_, name); }
  HRESULT get_Type(BSTR* type) override { return CopyText(type_, type); }
  HRESULT get_ServerConnectionName(IQVSServerConnectionName** server) override {
    if (!server) return E_POINTER;
    return server_.CopyTo(server);
  }

 private:
  std::wstring name_, type_;
  ComPtr<IQVSServerConnectionName> server_;
};

}  // namespace

HRESULT GetMapServer(IUnknown* connection, IMapServer** mapServer, IQVSServerConnectionName** serverName,
                     IQVSServerObjectName** objectName, long* serverType, ovraSVCServiceType serviceType) {
  // Outputs are optional, and those given are cleared first so that no early return leaves stale
  // values in them.
  if (mapServer) *mapServer = nullptr;
  if (serverName) *serverName = nullptr;
  if (objectName) *objectName = nullptr;
  if (serverType) *serverType = 0;
  if (serviceType != ovraSVCServiceTypeMapServer) return E_INVALIDARG;
  ComPtr<ICIMQVSServiceConnection> service;
  if (!connection || FAILED(connection->QueryInterface(IID_ICIMQVSServiceConnection, service.OutVoid())) || !service)
    return S_FALSE;
  BString url;
  if (service->get_URL(url.Out()) != S_OK || url.IsEmpty()) return S_FALSE;
  std::wstring text = url.str();
  // Query and fragment go first; only then are trailing slashes really at the end and the type
  // suffix can be matched.
  if (size_t cut = text.find_first_of(L"?#"); cut != std::wstring::npos) text.resize(cut);
  while (!text.empty() && text.back() == L'/') text.pop_back();
  // Lowered one character at a time, this copy has the same length as `text`. Offsets found in it
  // can therefore cut the original, which keeps its case.
  const std::wstring lower = Lower(text);
  if (lower.rfind(L"http://", 0) != 0 && lower.rfind(L"https://", 0) != 0) return S_FALSE;
  static const std::wstring kType = L"/mapserver";
  if (lower.size() <= kType.size() || lower.compare(lower.size() - kType.size(), kType.size(), kType) != 0)
    return S_FALSE;
  // The longer pattern is tried first, since "/services/" also occurs inside it and would leave
  // "/rest" on the server part. A path /gis/rest/services/Roads/Base/MapServer gives a server
  // ending in /gis and the name Roads/Base.
  size_t services = lower.find(L"/rest/services/");
  size_t nameStart = services == std::wstring::npos ? std::wstring::npos : services + 15;
  if (services == std::wstring::npos) {
    services = lower.find(L"/services/");
    nameStart = services == std::wstring::npos ? std::wstring::npos : services + 10;
  }
  const size_t nameEnd = text.size() - kType.size();
  // Catches a URL with nothing between the services part and the type, where the name would start
  // past its own end.
  if (services == std::wstring::npos || nameStart >= nameEnd) return S_FALSE;

  ComPtr<IQVSServerConnectionName> server =
      QzMakeObject<ServerConnectionName, IQVSServerConnectionName>(text.substr(0, services));
  ComPtr<IQVSServerObjectName> object = server ? QzMakeObject<ServerObjectName, IQVSServerObjectName>(
                                                     text.substr(nameStart, nameEnd - nameStart), L"MapServer", server)
                                               : nullptr;
  if (!server || !object) return E_OUTOFMEMORY;
  // Ownership passes to the caller only after both objects exist, so a failure hands out neither.
  if (serverName) *serverName = server.Detach();
  if (objectName) *objectName = object.Detach();
  return S_OK;
}

}  // namespace Kesh
