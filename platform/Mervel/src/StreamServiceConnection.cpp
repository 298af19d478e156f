/*
 * Tells whether a layer draws its data from a stream service. The type of the layer's data
 * connection is tried first; otherwise the URL in the connection's workspace connection string is
 * read and its service type compared without regard to case. A null layer, an absent connection or
 * a connection string without a URL gives false, not an error.
 */
#include <Mervel/StreamServiceConnection.h>

#include <string>

#include <Mervel/CIMValues.h>
#include <Mervel/MultidimensionalSource.h>
#include <Mervel/ServiceURLInfo.h>
#include <Qzbase/BString.h>
#include <Qzbase/String.h>

namespace Kesh {
namespace {

std::wstring Trimmed(const std::wstring& text) {
  const size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return std::wstring();
  return text.substr(first, text.find_last_not_of(L" \t") - first + 1);
}

// The value of the last "URL" token of a NAME=value;... connection string; empty without one.
std::wstring LastURLToken(const std::wstring& text) {
  std::wstring url;
  size_t start = 0;
  // An end found at the text's size makes start one greater, which ends the loop after the last
  // token.
  while (start <= text.size()) {
    size_t end = text.find(L';', start);
    if (end == std::wstring::npos) end = text.size();
    const std::wstring token = text.substr(start, end - start);
    const size_t equals = token.find(L'=');
    // The token is split at its first equals sign, so "url = a?x=1" gives "a?x=1".
    if (equals != std::wstring::npos && QzCompareNoCase(Trimmed(token.substr(0, equals)).c_str(), L"URL") == 0)
      url = Trimmed(token.substr(equals + 1));
    start = end + 1;
  }
  return url;
}

}  // namespace

bool IsDataConnectionStreamService(ICIMLayerDefinition* layer) {
  ComPtr<ICIMDataConnection> connection;
  if (!layer || GetDataConnectionFromDataElement(layer, connection.GetAddressOf()) != S_OK || !connection)
    return false;
  if (As<ICIMStreamServiceConnection>(connection.get())) return true;
  BString text;
  if (FAILED(connection->get_WorkspaceConnectionString(text.Out())) || text.IsEmpty()) return false;
  const std::wstring url = LastURLToken(text.str());
  if (url.empty()) return false;
  return QzCompareNoCase(ServiceURLInfo(url.c_str(), false).GetServiceType().c_str(), L"StreamServer") == 0;
}

}  // namespace Kesh
